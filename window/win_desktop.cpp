// The window at home on the desktop: the desktop's media controls and what a playing lesson
// keeps awake.
#include <QDir>
#include <QFileInfo>
#include <QLabel>

#include <cmath>

#include "chrome/wfoot.h"
#include "chrome/wgain.h"
#include "chrome/wmain.h"
#include "library/course.h"
#include "platform/mediakeys.h"
#include "platform/platform.h"
#include "window/win.h"

void Win::connectMediaKeys()
{
    m_keys = new MediaKeys(this);
    connect(m_keys, &MediaKeys::playPauseRequested, this, &Win::playPauseKey);
    connect(m_keys, &MediaKeys::raiseRequested, this, [this] {
        show();
        raise();
        activateWindow();
    });
    // A desktop control moves the lesson as the seek slider does, and sets speed and volume
    // through the footer's controls, so the footer and the controller follow as with the mouse.
    connect(m_keys, &MediaKeys::seekRequested, this, [this](int second) { seek(second, 0); });
    WFoot *foot = m_main->foot();
    connect(m_keys, &MediaKeys::rateRequested, this,
            [foot](double rate) { foot->rate()->step(int(std::lround(rate * 10)) - 5, false); });
    connect(m_keys, &MediaKeys::volumeRequested, this,
            [foot](double volume) { foot->gain()->step(int(std::lround(volume * 100)), false); });
    connect(foot->rate()->slider(), &QSlider::valueChanged, m_keys, [this](int v) { m_keys->setRate(WRate::speedFor(v)); });
    connect(foot->gain()->slider(), &QSlider::valueChanged, m_keys, [this](int v) { m_keys->setVolume(v / 100.0); });
    m_keys->setRate(WRate::speedFor(foot->rate()->slider()->value()));
    m_keys->setVolume(foot->gain()->slider()->value() / 100.0);
}

void Win::setMediaCourse(const QString &title, const QString &dataFolder, const QString &picture)
{
    m_mediaCourse = title;
    // The name comes from the server: only a plain file name in the course's data folder.
    m_mediaPicture = isSafePictureName(picture) ? QDir(dataFolder).absoluteFilePath(picture) : QString();
}

void Win::desktopLessonStarted(const LessonInfo &lesson, bool video)
{
    m_lessonPlaying = true;
    m_lessonVideo = video;
    updateKeepAwake();
    MediaKeys::Track track;
    track.title = lesson.title;
    track.album = m_mediaCourse;
    track.seconds = lesson.duration;
    // The picture may still be on its way when the lesson starts; then there is none to show.
    if (!m_mediaPicture.isEmpty() && QFileInfo(m_mediaPicture).isFile())
        track.artPath = m_mediaPicture;
    m_keys->setTrack(track);
    m_keys->setStatus(MediaKeys::Status::Playing);
}

void Win::desktopLessonPaused(bool paused)
{
    m_lessonPlaying = !paused;
    updateKeepAwake();
    m_keys->setStatus(paused ? MediaKeys::Status::Paused : MediaKeys::Status::Playing);
}

void Win::desktopLessonStopped()
{
    m_lessonPlaying = false;
    updateKeepAwake();
    m_keys->setStatus(MediaKeys::Status::Stopped);
    m_keys->setTrack(MediaKeys::Track());
}

void Win::updateKeepAwake()
{
    // Sound alone needs no screen, nor does a picture nobody can see.
    Platform::Awake what = Platform::Awake::Nothing;
    if (m_lessonPlaying)
        what = m_lessonVideo && isVisible() && !isMinimized() ? Platform::Awake::Display : Platform::Awake::System;
    Platform::setKeepAwake(what);
}
