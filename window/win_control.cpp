// The window's calls into the playback controller. Everything the window asks of playback
// passes through here; before the controller exists (and after it is gone) they do nothing.
#include "window/win.h"

#include "chrome/wfoot.h"
#include "chrome/wmain.h"
#include "chrome/wslider.h"
#include "core/config.h"
#include "core/lessonsession.h"
#include "player/engine.h"
#include "player/framemailbox.h"

void Win::createDecoder()
{
    m_engine = m_makeEngine().release();
    m_engine->start();
    m_session->setEngine(m_engine);
    // The session hears the engine's lesson reports by job id; the window hears the session.
    connect(m_engine, &Engine::Starting, m_session, &LessonSession::engineStarting);
    connect(m_engine, &Engine::Started, m_session, &LessonSession::engineStarted);
    connect(m_engine, &Engine::Playing, m_session, &LessonSession::enginePlaying);
    connect(m_engine, &Engine::Stopped, m_session, &LessonSession::engineStopped);
    // The picture due on the screen waits in the engine's mailbox; the notice carries nothing,
    // so one still queued when the engine goes finds no decoder and does nothing.
    connect(m_engine->pictures(), &FrameMailbox::posted, this, [this] {
        if (AVFrame *frame = m_engine ? m_engine->pictures()->take() : nullptr)
            m_main->paintFrame(frame);
    });
    connect(m_engine, &Engine::Starting, this, [this] { m_lessonCover = QImage(); });
    connect(m_engine, &Engine::Cover, this, [this](const QImage &cover) { m_lessonCover = cover; });
    connect(m_engine, &Engine::Loading, this, [this](double progress, const QString &text) { m_main->showLoading(progress, text); });
    connect(m_engine, &Engine::Error, this, [this](int code, int detail, const QString &text) { m_main->showError(code, detail, text); });
    connect(m_engine, &Engine::Downloading, this, [this](int seconds) { m_main->foot()->seekSlider()->setAvailable(seconds); });
    connect(m_engine, &Engine::Paused, this, [this](bool paused) { lessonPaused(paused); });
    connect(m_engine, &Engine::Playing, this, [this](int second, bool jumped) { lessonPlaying(second, jumped); });
    // The graph follows the surface actually built, not the setting: "Render Video Using GPU"
    // takes effect with the surface, and a surface never gets pictures it cannot draw.
    m_engine->setPainterFrames(m_main->painterSurface());
    // Set at once (the decoder lives on its own thread): the next play already reads it.
    connect(m_main, &WMain::surfaceChanged, this, [this] { m_engine->setPainterFrames(m_main->painterSurface()); });
}

void Win::deleteDecoder()
{
    // Its destructor stops the running job without clean-up and waits for its thread.
    if (m_session)
        m_session->setEngine(nullptr);
    delete m_engine; // and the picture its mailbox still held
    m_engine = nullptr;
}

bool Win::setPlaying(int mode)
{
    return m_engine ? m_engine->setPlaying(mode) : false;
}

void Win::seek(int second, SeekMode mode)
{
    if (!m_engine)
        return;
    // A jump beyond what can be played (the downloaded part, the lesson's end) is not taken:
    // the slider's available part blinks to say where the lesson can go.
    if (m_main->lessonLoaded() && m_engine->playableLimit() >= 0 && second > m_engine->playableLimit())
        m_main->foot()->seekSlider()->flashAvailable();
    m_engine->seek(second, mode);
}

int Win::position() const
{
    return m_engine ? m_engine->position() : m_position;
}

void Win::setVolume(double gain)
{
    if (m_engine)
        m_engine->setVolume(gain);
}

void Win::setSpeed(double speed)
{
    if (m_engine)
        m_engine->setSpeed(speed);
}

void Win::setVideoSize(QSize size)
{
    if (m_engine)
        m_engine->setVideoSize(size);
}

void Win::stopPlayback(bool wait, bool quitting)
{
    if (m_engine)
        m_engine->stop(wait, quitting);
}
