#include "player/nullsounddevice.h"

#include "core/config.h"
#include "player/engineclock.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
// The format a sound server commonly prefers, before the settings apply.
constexpr int kPreferredRate = 48000;
constexpr int kPreferredChannels = 2;
constexpr int kPreferredBits = 16;
// A frame whose time came within this (of a frame) is played: the clock's seconds are
// doubles, whose rounding would otherwise hold a frame back until the next look.
constexpr double kDueSlackFrames = 1e-6;

// The first channel of a sample frame as a 16-bit sample.
qint16 firstChannel(const QAudioFormat &format, const char *frame)
{
    switch (format.sampleType()) {
    case QAudioFormat::UnSignedInt:
        return qint16((int(quint8(frame[0])) - 128) << 8);
    case QAudioFormat::Float: {
        float v = 0;
        std::memcpy(&v, frame, sizeof v);
        return qint16(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f));
    }
    default:
        if (format.sampleSize() == 32) {
            qint32 v = 0;
            std::memcpy(&v, frame, sizeof v);
            return qint16(v >> 16);
        }
        qint16 v = 0;
        std::memcpy(&v, frame, sizeof v);
        return v;
    }
}

// Plays at the sample rate on the engine's clock. What it holds is played from when it came
// (or from the resume), one sample frame per 1/rate clock seconds.
class NullSoundDevice final : public SoundDevice
{
public:
    NullSoundDevice(const QAudioFormat &format, const EngineClock &clock, NullSoundOutput *output)
        : SoundDevice(format), m_format(format), m_clock(clock), m_output(output), m_rate(qMax(1, format.sampleRate()))
    {
    }
    bool start() override
    {
        drop();
        m_started = bytesPerFrame() > 0;
        m_suspended = false;
        return m_started;
    }
    bool restart() override { return start(); }
    void suspend() override
    {
        play();
        m_suspended = true;
    }
    void resume() override
    {
        if (m_suspended) {
            m_suspended = false;
            endRun(m_clock.now()); // what it holds is heard from now on
        }
    }
    bool suspended() const override { return m_suspended; }
    QAudio::Error error() const override { return QAudio::NoError; }
    qint64 held() const override
    {
        play();
        return heldFrames();
    }
    qint64 room() const override
    {
        play();
        return kSoundDeviceFrames - heldFrames();
    }
    qint64 write(const char *data, qint64 frames) override
    {
        if (!m_started)
            return 0;
        play();
        const qint64 n = qBound<qint64>(0, frames, kSoundDeviceFrames - heldFrames());
        m_held.append(data, int(n * bytesPerFrame()));
        return n;
    }
    void stop() override
    {
        drop();
        m_started = false;
    }

private:
    qint64 heldFrames() const { return (m_held.size() - m_read) / bytesPerFrame(); }
    void drop()
    {
        m_held.clear();
        m_read = 0;
    }
    // Plays what fell due since the last look; a run of sound is timed from where it began,
    // so no rounding adds up.
    void play() const
    {
        const double now = m_clock.now();
        if (!m_started || m_suspended || heldFrames() == 0) {
            endRun(now);
            return;
        }
        const qint64 due = qint64(std::floor((now - m_runStart) * m_rate + kDueSlackFrames)) - m_runFrames;
        const qint64 n = qMin(due, heldFrames());
        if (n <= 0)
            return;
        m_output->heard(m_format, m_held.constData() + m_read, n, m_runStart + double(m_runFrames) / m_rate, m_continues);
        m_continues = true;
        m_runFrames += n;
        m_read += n * bytesPerFrame();
        if (m_read >= m_held.size() / 2) {
            m_held.remove(0, m_read);
            m_read = 0;
        }
        if (heldFrames() == 0)
            endRun(now); // ran dry: what comes next is heard from when it comes
    }
    void endRun(double now) const
    {
        m_runStart = now;
        m_runFrames = 0;
        m_continues = false;
    }

    const QAudioFormat m_format;
    const EngineClock &m_clock;
    NullSoundOutput *const m_output;
    const int m_rate;
    bool m_started = false;
    bool m_suspended = false;
    // What it holds (from m_read on) and the run being played; the device's reports play what
    // fell due, so they change these.
    mutable QByteArray m_held;
    mutable int m_read = 0;
    mutable double m_runStart = 0;
    mutable qint64 m_runFrames = 0;
    mutable bool m_continues = false;
};
} // namespace

double NullSoundOutput::Played::heardAt(qint64 sample) const
{
    auto run = std::upper_bound(runs.begin(), runs.end(), sample, [](qint64 s, const Run &r) { return s < r.first; });
    if (run == runs.begin())
        return runs.empty() ? 0.0 : runs.front().heard;
    --run;
    return run->heard + double(sample - run->first) / qMax(1, rate);
}

SoundChoice NullSoundOutput::choose(const Config &config, int channels) const
{
    QAudioFormat preferred;
    preferred.setSampleRate(kPreferredRate);
    preferred.setChannelCount(kPreferredChannels);
    preferred.setSampleSize(kPreferredBits);
    preferred.setSampleType(QAudioFormat::SignedInt);
    preferred.setByteOrder(QAudioFormat::LittleEndian);
    return chooseSound(config, channels, QAudioDeviceInfo(), preferred);
}

std::unique_ptr<SoundDevice> NullSoundOutput::open(const SoundChoice &choice, const EngineClock &clock)
{
    return std::make_unique<NullSoundDevice>(choice.format, clock, this);
}

NullSoundOutput::Played NullSoundOutput::played() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_played;
}

void NullSoundOutput::heard(const QAudioFormat &format, const char *data, qint64 frames, double heard, bool continues)
{
    if (!m_record || frames <= 0)
        return;
    std::lock_guard<std::mutex> lock(m_lock);
    m_played.rate = format.sampleRate();
    if (!continues)
        m_played.runs.push_back({qint64(m_played.samples.size()), heard});
    const int step = format.bytesPerFrame();
    for (qint64 i = 0; i < frames; ++i)
        m_played.samples.push_back(firstChannel(format, data + i * step));
}
