/*
 * Plays sound through QAudioOutput in push mode. The chosen device and format are wrapped in an
 * object that stays silent until start() obtains the QIODevice that write() feeds, so write()
 * needs a successful start() first. Callers count in sample frames while Qt counts in bytes, and
 * the conversion happens here in both directions.
 */
#include "player/qtsounddevice.h"

#include "core/config.h"

#include <QAudioOutput>

namespace {
// The device reports what it holds only in its own steps; the player thread polls it.
class QtSoundDevice final : public SoundDevice
{
public:
    QtSoundDevice(const QAudioDeviceInfo &device, const QAudioFormat &format)
        : SoundDevice(format), m_output(device, format)
    {
        // Set before start(), as Qt ignores a new size afterwards. With 16-bit stereo, 4 bytes a
        // frame, this asks for 40960 bytes.
        m_output.setBufferSize(bytesPerFrame() * kSoundDeviceFrames);
    }
    bool start() override
    {
        // A format without a frame size is refused, since held(), room() and write() divide by it.
        m_io = bytesPerFrame() > 0 ? m_output.start() : nullptr;
        m_suspended = false;
        return m_io != nullptr;
    }
    bool restart() override
    {
        m_output.reset();
        return start();
    }
    void suspend() override
    {
        if (!m_suspended) {
            m_output.suspend();
            m_suspended = true;
        }
    }
    void resume() override
    {
        if (m_suspended) {
            m_output.resume();
            m_suspended = false;
        }
    }
    bool suspended() const override { return m_suspended; }
    QAudio::Error error() const override { return m_output.error(); }
    // Clamped so that more free bytes than the buffer size never give a negative count.
    qint64 held() const override { return qMax(0, m_output.bufferSize() - m_output.bytesFree()) / bytesPerFrame(); }
    qint64 room() const override { return m_output.bytesFree() / bytesPerFrame(); }
    qint64 write(const char *data, qint64 frames) override
    {
        const qint64 n = m_io->write(data, frames * bytesPerFrame());
        // An error (-1) counts as nothing taken, so the caller sees only zero or progress.
        return n > 0 ? n / bytesPerFrame() : 0;
    }
    void stop() override { m_output.reset(); }

private:
    QAudioOutput m_output;
    QIODevice *m_io = nullptr;
    bool m_suspended = false;
};
} // namespace

SoundChoice QtSoundOutput::choose(const Config &config, int channels) const
{
    QAudioDeviceInfo device = QAudioDeviceInfo::defaultOutputDevice();
    const QString wanted = config.adevice();
    // Only names in the "default" realm count; without a match the default device stays.
    for (const QAudioDeviceInfo &d : QAudioDeviceInfo::availableDevices(QAudio::AudioOutput)) {
        if (d.realm() == QLatin1String("default") && d.deviceName() == wanted)
            device = d;
    }
    return chooseSound(config, channels, device, device.preferredFormat());
}

std::unique_ptr<SoundDevice> QtSoundOutput::open(const SoundChoice &choice, const EngineClock &)
{
    return std::make_unique<QtSoundDevice>(choice.device, choice.format);
}

void QtSoundOutput::prepare()
{
    QAudioDeviceInfo::defaultOutputDevice();
}
