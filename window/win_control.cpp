// The window's calls into the playback controller. Everything the window asks of playback
// passes through here; before the controller exists (and after it is gone) they do nothing.
#include "window/win.h"

#include "chrome/wfoot.h"
#include "chrome/wmain.h"
#include "chrome/wslider.h"
#include "core/config.h"
#include "core/lessonsession.h"
#include "player/decoder.h"
#include "player/framemailbox.h"

void Win::createDecoder()
{
    m_decoder = m_makeEngine().release();
    m_decoder->start();
    m_session->setEngine(m_decoder);
    // The session hears the engine's lesson reports by job id; the window hears the session.
    connect(m_decoder, &Decoder::Starting, m_session, &LessonSession::engineStarting);
    connect(m_decoder, &Decoder::Started, m_session, &LessonSession::engineStarted);
    connect(m_decoder, &Decoder::Playing, m_session, &LessonSession::enginePlaying);
    connect(m_decoder, &Decoder::Stopped, m_session, &LessonSession::engineStopped);
    // The picture due on the screen waits in the engine's mailbox; the notice carries nothing,
    // so one still queued when the engine goes finds no decoder and does nothing.
    connect(m_decoder->pictures(), &FrameMailbox::posted, this, [this] {
        if (AVFrame *frame = m_decoder ? m_decoder->pictures()->take() : nullptr)
            m_main->paintFrame(frame);
    });
    connect(m_decoder, &Decoder::Starting, this, [this] { m_lessonCover = QImage(); });
    connect(m_decoder, &Decoder::Cover, this, [this](const QImage &cover) { m_lessonCover = cover; });
    connect(m_decoder, &Decoder::Loading, this, [this](double progress, const QString &text) { m_main->showLoading(progress, text); });
    connect(m_decoder, &Decoder::Error, this, [this](int code, int detail, const QString &text) { m_main->showError(code, detail, text); });
    connect(m_decoder, &Decoder::Downloading, this, [this](int seconds) { m_main->foot()->seekSlider()->setAvailable(seconds); });
    connect(m_decoder, &Decoder::Paused, this, [this](bool paused) { lessonPaused(paused); });
    connect(m_decoder, &Decoder::Playing, this, [this](int second, bool jumped) { lessonPlaying(second, jumped); });
    // The graph follows the surface actually built, not the setting: "Render Video Using GPU"
    // takes effect with the surface, and a surface never gets pictures it cannot draw.
    m_decoder->setPainterFrames(m_main->painterSurface());
    // Set at once (the decoder lives on its own thread): the next play already reads it.
    connect(m_main, &WMain::surfaceChanged, this, [this] { m_decoder->setPainterFrames(m_main->painterSurface()); });
}

void Win::deleteDecoder()
{
    // Its destructor stops the running job without clean-up and waits for its thread.
    if (m_session)
        m_session->setEngine(nullptr);
    delete m_decoder; // and the picture its mailbox still held
    m_decoder = nullptr;
}

bool Win::setPlaying(int mode)
{
    return m_decoder ? m_decoder->setPlaying(mode) : false;
}

void Win::seek(int second, SeekMode mode)
{
    if (!m_decoder)
        return;
    // A jump beyond what can be played (the downloaded part, the lesson's end) is not taken:
    // the slider's available part blinks to say where the lesson can go.
    if (m_main->lessonLoaded() && m_decoder->playableLimit() >= 0 && second > m_decoder->playableLimit())
        m_main->foot()->seekSlider()->flashAvailable();
    m_decoder->seek(second, mode);
}

int Win::position() const
{
    return m_decoder ? m_decoder->position() : m_position;
}

void Win::setVolume(double gain)
{
    if (m_decoder)
        m_decoder->setVolume(gain);
}

void Win::setSpeed(double speed)
{
    if (m_decoder)
        m_decoder->setSpeed(speed);
}

void Win::setVideoSize(QSize size)
{
    if (m_decoder)
        m_decoder->setVideoSize(size);
}

void Win::stopPlayback(bool wait, bool quitting)
{
    if (m_decoder)
        m_decoder->stop(wait, quitting);
}
