#pragma once
#include <QtGlobal>

#include <deque>

// The presentation clock: the media time the listener hears now. Sound written to the device
// is recorded as spans of sample frames with the media time they carry (a frame of sound at
// speed 2 covers twice its length of media), so the frame being heard (written minus what the
// device still holds) gives the media time. The device reports what it holds only in coarse
// steps, so between its reports the clock runs on the wall clock from the last fresh report,
// never more than kReportCap beyond it. With nothing to hear (before the sound starts, after it
// ends, a lesson without sound) the clock runs on the wall clock at the playing speed.
// Used by the player thread only; times are in seconds.
class AvClock
{
public:
    // The longest the clock runs ahead of the device's last report (wall seconds): a few of
    // the device's report steps (20 ms here), so a stalled device stops the clock soon.
    static constexpr double kReportCap = 0.06;

    explicit AvClock(int sampleRate = 48000) : m_sampleRate(sampleRate > 0 ? sampleRate : 48000) {}

    // Forgets everything (a seek, a new lesson).
    void reset();
    // Starts the clock at a media time (the first picture shown when nothing is heard yet).
    void start(double media, double wall);
    bool valid() const { return m_valid; }

    // Sound written to the device: frames sample frames covering [media, media + duration).
    void wrote(double media, double duration, qint64 frames);
    qint64 written() const { return m_written; }
    // Media time just after the last sound written; only meaningful when something was.
    double writtenEnd() const { return m_writtenEnd; }
    bool hasSound() const { return m_written > 0; }

    // The device says it still holds `held` sample frames at wall time `wall`.
    void heard(qint64 held, double wall);
    // Whether the device still holds sound of ours (as of its last report).
    bool deviceHolds() const { return m_deviceHolds; }
    // Index of the frame being heard (as of the device's last report).
    qint64 heardIndex() const { return m_heardIndex; }

    // Media seconds per wall second while nothing is heard (the playing speed).
    void setFreeRate(double rate, double wall);
    // Pause and play: the clock stands still in between.
    void freeze(double wall);
    void thaw(double wall);
    bool frozen() const { return m_frozen; }

    // Media time now; only meaningful when valid().
    double now(double wall) const;
    // Media seconds per wall second now.
    double rate() const { return m_frozen ? 0.0 : m_rate; }

private:
    struct Span
    {
        qint64 first;   // index of its first sample frame since the device started
        qint64 frames;
        double media;   // media time of its first frame
        double perFrame; // media seconds per sample frame
    };
    void anchor(double media, double wall, double rate);

    const int m_sampleRate;
    std::deque<Span> m_spans;
    qint64 m_written = 0;
    double m_writtenEnd = 0;
    qint64 m_heardIndex = 0;
    bool m_deviceHolds = false;

    bool m_valid = false;
    bool m_frozen = false;
    double m_anchorMedia = 0;
    double m_anchorWall = 0;
    double m_rate = 1.0;
    double m_freeRate = 1.0;
    // Whether the media time of the first sound is known before it is written: at a lesson's
    // start it is 0; after a reset (a seek) it is where the seek landed, which the sound or a
    // picture tells, so an empty device does not start the clock there.
    bool m_knownStart = true;
    bool m_reported = false;   // a device report fixed the anchor (the cap applies)
    double m_lastReport = 0;   // media time of the last report that moved
};
