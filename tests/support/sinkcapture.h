#pragma once
// What reaches the PulseAudio null sink, recorded by parec on its monitor, and the A/V offset
// of pictures against it. Used by the engine tests and the benchmarks.
#include <QString>
#include <QVector>

#include "tests/support/tones.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace vltest {

// Records the sink's monitor on a thread of its own. Each read is stamped when it arrives; a
// read can arrive late but never before its sound was played, so the time a sample was heard
// is the lower envelope over the reads after it. Times are Player::wallSeconds().
class SinkCapture
{
public:
    ~SinkCapture() { stop(); }
    // Starts parec on a sink's monitor (the session's sink unless named) and waits until
    // sound (the sink's silent keep-alive) arrives.
    bool start(const QString &monitor = QStringLiteral("nullsink.monitor"));
    void stop();
    // Heard times of the beeps: sound after at least quiet seconds of silence.
    QVector<double> onsets(double quiet) const;
    // Stretches of `window` seconds of loud sound: when each was heard and its pitch, for
    // lessons whose tone tells the media time (tests/support/tones.h).
    using Tone = vltest::Tone;
    // The loud stretches, in order (quiet ones are left out).
    QVector<Tone> tones(double window) const;

private:
    struct Read
    {
        double arrived;
        qint64 end; // samples recorded once it was in
    };
    int reads() const;
    double heardAt(qint64 sample) const;

    std::atomic<bool> m_running{false};
    std::thread m_thread;
    mutable std::mutex m_lock; // guards m_left and m_reads (written by the recording thread)
    std::vector<qint16> m_left;
    std::vector<Read> m_reads;
};

// A picture shown: when (Player::wallSeconds()) and its media time.
struct Shown
{
    double wall;
    double pts;
};

// Picture minus sound for every beep heard (seconds; positive: the picture came late), for a
// lesson that beeps at the start of every second: each onset is paired with the nearest
// showing of the picture of a whole second. When that picture was skipped (speed above 1),
// the next one shown stands in for it, less its distance in time.
QVector<double> avOffsets(const QVector<Shown> &shown, const QVector<double> &onsets, double speed);
double median(QVector<double> values);
// "offsets ms: 1 0 -2 ..." for messages.
QString describeOffsets(const QVector<double> &offsets);

} // namespace vltest
