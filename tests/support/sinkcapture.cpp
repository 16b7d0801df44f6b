/*
 * Runs parec on a thread that stores the left channel's samples and, for each read, its arrival
 * time and the sample total so far. onsets() and tones() scan those samples under the lock and
 * have heardAt() turn a sample index into a wall time. avOffsets() pairs such times with the
 * pictures shown, and median() and describeOffsets() sum up the result.
 */
#include "tests/support/sinkcapture.h"

#include <QProcess>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <cmath>

#include "player/player.h"
#include "tests/support/tones.h"

namespace vltest {
namespace {
constexpr int kRate = 48000;
} // namespace

bool SinkCapture::start(const QString &monitor)
{
    m_running = true;
    std::atomic<int> started{0};
    m_thread = std::thread([this, &started, monitor] {
        QProcess parec;
        parec.start(QStringLiteral("parec"),
                    {QStringLiteral("-d"), monitor, QStringLiteral("--raw"),
                     QStringLiteral("--format=s16le"), QStringLiteral("--rate=48000"), QStringLiteral("--channels=2"),
                     QStringLiteral("--latency-msec=5")});
        // start() spins on this local of its own, captured by reference, so a failure must set it
        // too and the thread must not touch it afterwards.
        started = parec.waitForStarted() ? 1 : -1;
        while (m_running.load() && parec.state() == QProcess::Running) {
            if (!parec.waitForReadyRead(50))
                continue;
            const double arrived = Player::wallSeconds();
            const QByteArray chunk = parec.readAllStandardOutput();
            std::lock_guard<std::mutex> lock(m_lock);
            const auto *s = reinterpret_cast<const qint16 *>(chunk.constData());
            for (int i = 0; i + 1 < chunk.size() / 2; i += 2)
                m_left.push_back(s[i]);
            m_reads.push_back({arrived, qint64(m_left.size())});
        }
        parec.terminate();
        parec.waitForFinished();
    });
    while (started.load() == 0)
        QThread::msleep(5);
    // A running parec may not deliver sound yet, so this allows about 3 s (300 x 10 ms) for the
    // first read.
    for (int i = 0; i < 300 && started.load() > 0 && reads() == 0; ++i)
        QThread::msleep(10);
    return started.load() > 0 && reads() > 0;
}

void SinkCapture::stop()
{
    m_running = false;
    if (m_thread.joinable())
        m_thread.join();
}

int SinkCapture::reads() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return int(m_reads.size());
}

// The caller holds m_lock, which is not recursive, so this must not take it. A read ending at
// 48000 that arrived at 10.00 puts sample 47520 at 10.00 - 480 / 48000 = 9.99.
double SinkCapture::heardAt(qint64 sample) const
{
    double best = 1e300;
    for (const Read &r : m_reads)
        if (r.end > sample)
            best = std::min(best, r.arrived - double(r.end - sample) / kRate);
    return best;
}

QVector<double> SinkCapture::onsets(double quiet) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    QVector<double> out;
    qint64 silent = 0;
    for (qint64 i = 0; i < qint64(m_left.size()); ++i) {
        if (std::abs(int(m_left[i])) > 2000) {
            // A tone's own zero crossings are short quiet runs; with quiet at 0.3 an onset needs
            // more than 14400 quiet samples before it.
            if (silent > quiet * kRate)
                out << heardAt(i);
            silent = 0;
        } else {
            ++silent;
        }
    }
    return out;
}

QVector<SinkCapture::Tone> SinkCapture::tones(double window) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return loudTones(m_left.data(), qint64(m_left.size()), kRate, window, [this](qint64 sample) { return heardAt(sample); });
}

QVector<double> avOffsets(const QVector<Shown> &shown, const QVector<double> &onsets, double speed)
{
    QVector<double> secondShown;
    for (int i = 0; i < shown.size(); ++i) {
        const double second = std::ceil(shown.at(i).pts - 0.001);
        const double late = shown.at(i).pts - second;
        if (late < 0.05 && (i == 0 || shown.at(i - 1).pts < second - 0.001))
            secondShown << shown.at(i).wall - late / speed;
    }
    QVector<double> out;
    for (double heard : onsets) {
        double best = 1e9;
        for (double wall : secondShown)
            if (std::fabs(wall - heard) < std::fabs(best))
                best = wall - heard;
        // An onset with no candidate nearer than 0.4 s is left out.
        if (std::fabs(best) < 0.4)
            out << best;
    }
    return out;
}

double median(QVector<double> values)
{
    std::sort(values.begin(), values.end());
    // An even count gives the upper middle value: 3 for 1, 2, 3, 4.
    return values.isEmpty() ? 1e9 : values.at(values.size() / 2);
}

QString describeOffsets(const QVector<double> &offsets)
{
    QStringList ms;
    for (double x : offsets)
        ms << QString::number(qRound(x * 1000));
    return QStringLiteral("offsets ms: ") + ms.join(QLatin1Char(' '));
}

} // namespace vltest
