#pragma once
#include "player/sounddevice.h"

#include <mutex>
#include <vector>

// A sound device with no sound server behind it: it plays what is written at the format's
// sample rate on the engine's clock (what it holds drains as the clock advances; with nothing
// written it runs dry, suspended it stands still), so the engine runs on it as on a real
// device, faster than real time when the clock is. It can record what it played, and when on
// the engine's clock each sample was heard, for tests that judge the sound itself.
class NullSoundOutput final : public SoundOutput
{
public:
    // What was heard: the first channel of every sample frame played, as 16-bit samples, in the
    // order heard; runs of them heard without a break (a stretch between a start, a resume or
    // an underrun and the next break) begin at `first` at clock time `heard`.
    struct Played
    {
        struct Run
        {
            qint64 first = 0;
            double heard = 0;
        };
        int rate = 0;
        std::vector<qint16> samples;
        std::vector<Run> runs;
        // Clock time the sample at an index was heard.
        double heardAt(qint64 sample) const;
    };

    explicit NullSoundOutput(bool record = false) : m_record(record) {}

    // The format of the settings on a device that prefers 48 kHz stereo 16-bit.
    SoundChoice choose(const Config &config, int channels) const override;
    std::unique_ptr<SoundDevice> open(const SoundChoice &choice, const EngineClock &clock) override;

    // Any thread: what the devices opened here have played so far (empty unless recording).
    Played played() const;
    // Player thread (the device's): frames heard from clock time `heard` on, `frames` at
    // `data` in `format`.
    void heard(const QAudioFormat &format, const char *data, qint64 frames, double heard, bool continues);

private:
    const bool m_record;
    mutable std::mutex m_lock; // guards m_played, written by the player thread
    Played m_played;
};
