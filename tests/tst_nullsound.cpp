// The null sound device on a clock the test moves: what it holds drains at the sample rate as
// the clock advances, runs dry rather than below zero, stands still while suspended, and its
// recording says when each sample was heard. The engine tests that judge sound on it rely on
// all four.
#include <QtTest>

#include "core/config.h"
#include "core/database.h"
#include "player/engineclock.h"
#include "player/nullsounddevice.h"
#include "tests/support/testenv.h"

#include <vector>

namespace {
constexpr int kRate = 48000;

// Time moves only when the test says so.
class StepClock : public EngineClock
{
public:
    double now() const override { return m_now; }
    std::chrono::microseconds realWait(std::chrono::microseconds onClock) const override { return onClock; }
    void advance(double seconds) { m_now += seconds; }

private:
    double m_now = 100.0;
};

// Stereo 16-bit frames whose first channel counts up from `first`.
std::vector<qint16> ramp(int frames, int first)
{
    std::vector<qint16> out;
    for (int i = 0; i < frames; ++i) {
        out.push_back(qint16(first + i));
        out.push_back(0);
    }
    return out;
}
} // namespace

class TestNullSound : public QObject
{
    Q_OBJECT
    StepClock m_clock;

    std::unique_ptr<SoundDevice> open(NullSoundOutput &output)
    {
        const SoundChoice choice = output.choose(*Config::instance(), 2);
        return output.open(choice, m_clock);
    }

private slots:
    // The settings are the defaults: the device's own rate and sample format.
    void initTestCase() { QCOMPARE(openDatabase(), int(DbOk)); }

    void drainsWithTheClock()
    {
        NullSoundOutput output;
        const auto device = open(output);
        QCOMPARE(output.choose(*Config::instance(), 2).format.sampleRate(), kRate);
        QVERIFY(device->start());
        QCOMPARE(device->held(), 0);
        const qint64 room = device->room();
        const std::vector<qint16> sound = ramp(4800, 0);
        QCOMPARE(device->write(reinterpret_cast<const char *>(sound.data()), 4800), 4800);
        QCOMPARE(device->held(), 4800);
        QCOMPARE(device->room(), room - 4800);
        m_clock.advance(0.05);
        QCOMPARE(device->held(), 2400);
        m_clock.advance(0.5);
        QCOMPARE(device->held(), 0); // dry, not below
        QCOMPARE(device->room(), room);
        QCOMPARE(device->error(), QAudio::NoError);
        // More than it has room for: it takes what fits.
        const std::vector<qint16> lots = ramp(int(room) + 100, 0);
        QCOMPARE(device->write(reinterpret_cast<const char *>(lots.data()), room + 100), room);
    }

    void standsStillWhileSuspended()
    {
        NullSoundOutput output;
        const auto device = open(output);
        QVERIFY(device->start());
        const std::vector<qint16> sound = ramp(4800, 0);
        device->write(reinterpret_cast<const char *>(sound.data()), 4800);
        m_clock.advance(0.02);
        QCOMPARE(device->held(), 3840);
        device->suspend();
        QVERIFY(device->suspended());
        m_clock.advance(1.0);
        QCOMPARE(device->held(), 3840);
        device->resume();
        m_clock.advance(0.02);
        QCOMPARE(device->held(), 2880);
        // A restart drops what it holds.
        QVERIFY(device->restart());
        QCOMPARE(device->held(), 0);
    }

    void recordsWhenEachSampleWasHeard()
    {
        NullSoundOutput output(true);
        const auto device = open(output);
        QVERIFY(device->start());
        const double start = m_clock.now();
        const std::vector<qint16> first = ramp(960, 1000);
        device->write(reinterpret_cast<const char *>(first.data()), 960);
        m_clock.advance(0.01); // half of it heard
        device->held();
        device->suspend();
        m_clock.advance(0.5);
        device->resume();
        const double resumed = m_clock.now();
        m_clock.advance(1.0); // the rest, then dry for most of the second
        device->held();
        const double second = m_clock.now();
        const std::vector<qint16> next = ramp(480, 5000);
        device->write(reinterpret_cast<const char *>(next.data()), 480);
        m_clock.advance(0.005); // half of that; the rest is dropped by the restart
        device->held();
        QVERIFY(device->restart());
        m_clock.advance(1.0);
        device->held();

        const NullSoundOutput::Played played = output.played();
        QCOMPARE(played.rate, kRate);
        QCOMPARE(int(played.samples.size()), 960 + 240);
        for (int i = 0; i < 960; ++i)
            QCOMPARE(int(played.samples[size_t(i)]), 1000 + i);
        QCOMPARE(int(played.samples[960]), 5000);
        QCOMPARE(played.heardAt(0), start);
        QCOMPARE(played.heardAt(240), start + 240.0 / kRate);
        // After the pause it goes on from where it stood; after running dry, from the write.
        QCOMPARE(played.heardAt(480), resumed);
        QCOMPARE(played.heardAt(960), second);
        QCOMPARE(played.heardAt(1000), second + 40.0 / kRate);
    }
};

VL_TEST_MAIN(TestNullSound)
#include "tst_nullsound.moc"
