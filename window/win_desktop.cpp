// The window at home on the desktop: the desktop's media controls, what a playing lesson keeps
// awake, and the shortcuts' physical keys under any keyboard layout.
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <QTextEdit>

#include <cmath>

#include "chrome/wfoot.h"
#include "chrome/wgain.h"
#include "chrome/wmain.h"
#include "core/course.h"
#include "platform/mediakeys.h"
#include "platform/platform.h"
#include "window/win.h"

namespace {
// Where the key table's keys sit on the keyboard, by the code the platform gives the physical
// key (nativeScanCode). Under another layout a key types other text (Persian: "[" types "ج",
// "]" types "چ"), but it stays at its place.
struct PlacedKey
{
    quint32 code;
    int key;
};
#ifdef Q_OS_WIN
// Set-1 scan codes; the arrows carry the extended-key bit.
constexpr PlacedKey kPlacedKeys[] = {
    {0x1A, Qt::Key_BracketLeft}, {0x1B, Qt::Key_BracketRight}, {0x39, Qt::Key_Space}, {0x1C, Qt::Key_Return},
    {0x01, Qt::Key_Escape}, {0x14B, Qt::Key_Left}, {0x14D, Qt::Key_Right}, {0x148, Qt::Key_Up}, {0x150, Qt::Key_Down},
    {0x0E, Qt::Key_Backspace}};
#else
// X11 and Wayland keycodes (evdev codes + 8), the same under every layout.
constexpr PlacedKey kPlacedKeys[] = {
    {34, Qt::Key_BracketLeft}, {35, Qt::Key_BracketRight}, {65, Qt::Key_Space}, {36, Qt::Key_Return},
    {104, Qt::Key_Enter}, {9, Qt::Key_Escape}, {113, Qt::Key_Left}, {114, Qt::Key_Right}, {111, Qt::Key_Up},
    {116, Qt::Key_Down}, {22, Qt::Key_Backspace}};
#endif
} // namespace

int Win::tableKey(const QKeyEvent &e)
{
    const int key = e.key();
    // A key that means a table key under the active layout keeps that meaning.
    for (const PlacedKey &placed : kPlacedKeys) {
        if (placed.key == key)
            return key;
    }
    if (key == Qt::Key_MediaPlay || e.nativeScanCode() == 0)
        return key;
    for (const PlacedKey &placed : kPlacedKeys) {
        if (placed.code == e.nativeScanCode())
            return placed.key;
    }
    return key;
}

bool Win::widgetUsesKey(const QWidget *widget, int key)
{
    if (qobject_cast<const QLineEdit *>(widget) || qobject_cast<const QTextEdit *>(widget)
        || qobject_cast<const QPlainTextEdit *>(widget) || qobject_cast<const QAbstractSpinBox *>(widget))
        return true;
    // An exam's options and the settings' switches answer Space and the arrows themselves: a
    // student may take an exam with the keyboard.
    if (qobject_cast<const QRadioButton *>(widget) || qobject_cast<const QCheckBox *>(widget))
        return true;
    const bool vertical = key == Qt::Key_Up || key == Qt::Key_Down;
    const bool arrow = vertical || key == Qt::Key_Left || key == Qt::Key_Right;
    if (const auto *box = qobject_cast<const QComboBox *>(widget))
        return box->isEditable() || key == Qt::Key_Space || vertical; // Space opens the list, Up and Down choose
    if (qobject_cast<const QAbstractSlider *>(widget))
        return arrow;
    if (qobject_cast<const QAbstractItemView *>(widget))
        return arrow || key == Qt::Key_Space;
    // A page longer (or wider) than its area scrolls on the arrows of its direction; one that
    // fits has no use for them.
    if (const auto *area = qobject_cast<const QAbstractScrollArea *>(widget)) {
        const QScrollBar *bar = vertical ? area->verticalScrollBar() : area->horizontalScrollBar();
        return arrow && bar->maximum() > bar->minimum();
    }
    return false;
}

bool Win::childKeyPress(QObject *receiver, QKeyEvent *e)
{
    if (!receiver->isWidgetType())
        return false;
    auto *widget = static_cast<QWidget *>(receiver);
    if (widget->window() != this)
        return false; // dialogs and menus keep their keys
    const int key = tableKey(*e);
    if (widgetUsesKey(widget, key))
        return false;
    // A button or a page that took the focus (a click, the window's activation) would
    // otherwise press itself on Space or scroll on the arrows.
    m_main->noteActivity(true);
    return keyPress(key);
}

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
    connect(m_keys, &MediaKeys::seekRequested, this, [this](int second) { seek(second, SeekMode::Exact); });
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
