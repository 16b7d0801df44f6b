// The window's calls into the playback controller. Everything the window asks of playback
// passes through here, so the window runs (showing its chrome and pages) before a
// controller exists, and tests can drive it without one.
#include "window/win.h"

#include "chrome/wfoot.h"
#include "chrome/wmain.h"

#if VELTORIN_HAVE_DECODER
#include "player/decoder.h"
#include "chrome/wslider.h"
#endif

void Win::createDecoder()
{
#if VELTORIN_HAVE_DECODER
    m_decoder = new Decoder;
    m_decoder->start();
    connect(m_decoder, &Decoder::Paint, this, [this](AVFrame *frame) { m_main->paintFrame(frame); });
    connect(m_decoder, &Decoder::Loading, this, [this](double progress, const QString &text) { m_main->showLoading(progress, text); });
    connect(m_decoder, &Decoder::Error, this, [this](int code, int detail, const QString &text) { m_main->showError(code, detail, text); });
    connect(m_decoder, &Decoder::Downloading, this, [this](int seconds) { m_main->foot()->seekSlider()->setAvailable(seconds); });
    connect(m_decoder, &Decoder::Paused, this, [this](bool paused) { lessonPaused(paused); });
    connect(m_decoder, &Decoder::Playing, this, [this](int second, bool jumped) { lessonPlaying(second, jumped); });
    // Starting, Started and Stopped carry the lesson item; the lesson bookkeeping connects them.
#endif
}

void Win::deleteDecoder()
{
#if VELTORIN_HAVE_DECODER
    // Its destructor stops the running job without clean-up and waits for its thread.
    delete m_decoder;
    m_decoder = nullptr;
#endif
}

bool Win::setPlaying(int mode)
{
#if VELTORIN_HAVE_DECODER
    if (m_decoder)
        return m_decoder->setPlaying(mode);
#else
    Q_UNUSED(mode)
#endif
    return false;
}

void Win::seek(int second, int flags)
{
#if VELTORIN_HAVE_DECODER
    if (m_decoder)
        m_decoder->seek(second, flags);
#else
    Q_UNUSED(second)
    Q_UNUSED(flags)
#endif
}

int Win::position() const
{
#if VELTORIN_HAVE_DECODER
    if (m_decoder)
        return m_decoder->position();
#endif
    return m_position;
}

void Win::setVolume(double gain)
{
#if VELTORIN_HAVE_DECODER
    if (m_decoder)
        m_decoder->setVolume(gain);
#else
    Q_UNUSED(gain)
#endif
}

void Win::setSpeed(double speed)
{
#if VELTORIN_HAVE_DECODER
    if (m_decoder)
        m_decoder->setSpeed(speed);
#else
    Q_UNUSED(speed)
#endif
}

void Win::setVideoSize(QSize size)
{
#if VELTORIN_HAVE_DECODER
    if (m_decoder)
        m_decoder->setVideoSize(size);
#else
    Q_UNUSED(size)
#endif
}

void Win::stopPlayback(bool wait, bool quitting)
{
#if VELTORIN_HAVE_DECODER
    if (m_decoder)
        m_decoder->stop(wait, quitting);
#else
    Q_UNUSED(wait)
    Q_UNUSED(quitting)
#endif
}
