/*
 * Fits the sound settings to a device's preferred format and supplies the silence written between
 * sounds. The settings are laid over the preferred format first, then sample type, size and name
 * are made to agree. A device keeps one block of silence, built on first use from its format's
 * frame size and silence byte.
 */
#include "player/sounddevice.h"

#include "core/config.h"

namespace {
// Silence written in one go: the device takes it in blocks of this many sample frames.
constexpr int kSilenceBlockFrames = 1024;
} // namespace

SoundChoice chooseSound(const Config &config, int channels, const QAudioDeviceInfo &device, QAudioFormat f)
{
    SoundChoice out;
    out.device = device;
    f.setCodec(QStringLiteral("audio/pcm"));
    f.setChannelCount(config.amono.load() ? 1 : channels);
    if (config.arate.load() > 0)
        f.setSampleRate(config.arate.load());
    const QString sample = config.asample();
    if (sample == QLatin1String("Int16")) {
        f.setSampleType(QAudioFormat::SignedInt);
        f.setSampleSize(16);
    } else if (sample == QLatin1String("Int32")) {
        f.setSampleType(QAudioFormat::SignedInt);
        f.setSampleSize(32);
    } else if (sample == QLatin1String("Float")) {
        f.setSampleType(QAudioFormat::Float);
    } else if (sample == QLatin1String("UInt8")) {
        f.setSampleType(QAudioFormat::UnSignedInt);
    }
    // Runs whether the type came from the setting or the device, so an unknown setting falls back
    // to the device's own type. A preferred 24-bit signed format, for example, becomes 16-bit and
    // "s16".
    switch (f.sampleType()) {
    case QAudioFormat::UnSignedInt:
        f.setSampleSize(8);
        out.sampleName = "u8";
        break;
    case QAudioFormat::Float:
        f.setSampleSize(32);
        out.sampleName = "flt";
        break;
    case QAudioFormat::SignedInt:
        if (f.sampleSize() != 16 && f.sampleSize() != 32)
            f.setSampleSize(16);
        out.sampleName = f.sampleSize() == 32 ? "s32" : "s16";
        break;
    default:
        f.setSampleType(QAudioFormat::SignedInt);
        f.setSampleSize(16);
        out.sampleName = "s16";
        break;
    }
    out.format = f;
    out.channels = f.channelCount();
    return out;
}

// Unsigned samples rest at mid-scale, 0x80 for 8 bits; signed and float silence is all zero bytes.
SoundDevice::SoundDevice(const QAudioFormat &format)
    : m_bytesPerFrame(format.bytesPerFrame())
    , m_silence(format.sampleType() == QAudioFormat::UnSignedInt ? char(0x80) : char(0))
{
}

qint64 SoundDevice::writeSilence(qint64 frames)
{
    if (m_zeros.isEmpty())
        m_zeros = QByteArray(m_bytesPerFrame * kSilenceBlockFrames, m_silence);
    // A request for 3000 frames offers the device 1024 at most, so the caller must go on from the
    // returned count.
    const qint64 n = qMin<qint64>(frames, m_zeros.size() / m_bytesPerFrame);
    return write(m_zeros.constData(), n);
}
