// The presentation clock on its own, fed the way the player feeds it: sound written, and the
// device's coarse reports of what it still holds (here in 20 ms steps, as PulseAudio's).
#include <QtTest>

#include "player/avclock.h"

namespace {
constexpr int kRate = 48000;
constexpr qint64 kStep = 960; // 20 ms of sample frames

void speeds()
{
    QTest::addColumn<double>("speed");
    QTest::newRow("speed 1") << 1.0;
    QTest::newRow("speed 2") << 2.0;
    QTest::newRow("speed 0.5") << 0.5;
}
} // namespace

class TestAvClock : public QObject
{
    Q_OBJECT
private slots:
    // Between the device's steps the clock runs on the wall clock at the speed the sound was
    // made for, and each step puts it exactly where the device is: the sound being heard.
    void followsTheDevice_data() { speeds(); }
    void followsTheDevice()
    {
        QFETCH(double, speed);
        AvClock clock(kRate);
        // One second of output carrying `speed` seconds of media from 10 s on.
        clock.wrote(10.0, speed, kRate);
        const qint64 held0 = kRate;
        double wall = 100.0;
        clock.heard(held0, wall);
        QVERIFY(clock.valid());
        QCOMPARE(clock.now(wall), 10.0);
        for (int step = 1; step <= 10; ++step) {
            wall += 0.020;
            clock.heard(held0 - step * kStep, wall);
            QVERIFY(qAbs(clock.now(wall) - (10.0 + step * 0.020 * speed)) < 1e-9);
            // Half-way to the next report the clock has moved on by half a step.
            clock.heard(held0 - step * kStep, wall + 0.010);
            QVERIFY(qAbs(clock.now(wall + 0.010) - (10.0 + (step * 0.020 + 0.010) * speed)) < 1e-9);
        }
    }

    // A device that stops reporting progress (stalled, or waiting for a full buffer) stops the
    // clock soon after its last report; once everything written was heard, the clock runs on
    // from the end of the sound at the playing speed (pictures after the sound ends).
    void stallsAndRunsOut()
    {
        AvClock clock(kRate);
        clock.setFreeRate(1.5, 0);
        clock.wrote(3.0, 1.5, kRate); // one second of output at speed 1.5
        clock.heard(kRate, 50.0);
        clock.heard(kRate, 50.5); // nothing played for half a second
        QCOMPARE(clock.now(50.5), 3.0 + AvClock::kReportCap * 1.5);
        QVERIFY(clock.deviceHolds());
        clock.heard(0, 51.0); // all heard
        QVERIFY(!clock.deviceHolds());
        QCOMPARE(clock.now(51.0), 4.5);
        QCOMPARE(clock.now(53.0), 4.5 + 2.0 * 1.5);
        // A speed change while nothing is heard keeps the clock continuous.
        clock.setFreeRate(1.0, 53.0);
        QCOMPARE(clock.now(54.0), 4.5 + 3.0 + 1.0);
    }

    // Paused, the clock stands still and the device's reports are not taken (a suspended
    // device reports nonsense); playing again continues from the same media time.
    void pauses()
    {
        AvClock clock(kRate);
        clock.wrote(0.0, 1.0, kRate);
        clock.heard(kRate - kStep, 10.0);
        const double at = clock.now(10.01);
        clock.freeze(10.01);
        clock.heard(kRate, 12.0); // as a suspended output says: all of it held
        QCOMPARE(clock.now(15.0), at);
        clock.thaw(20.0);
        QCOMPARE(clock.now(20.0), at);
        clock.heard(kRate - 2 * kStep, 20.02);
        QVERIFY(qAbs(clock.now(20.02) - 0.040) < 1e-9);
        // Without any sound the clock starts where the first picture is.
        clock.reset();
        QVERIFY(!clock.valid());
        clock.thaw(30.0);
        clock.start(7.0, 30.0);
        QVERIFY(qAbs(clock.now(30.5) - 7.5) < 1e-9);
    }

    // After a seek of a lesson without pictures the sound written first sets the clock: the
    // emptied device's report does not start it at 0 (which put the jump's distance of silence
    // before the sound, as a hole in it).
    void seekWithoutPictures()
    {
        AvClock clock(kRate);
        clock.heard(0, 1.0); // a lesson's start: the clock runs from 0
        QVERIFY(clock.valid());
        QCOMPARE(clock.now(1.5), 0.5);
        clock.wrote(0.5, 1.0, kRate);
        clock.heard(kRate, 1.5);
        clock.reset();
        clock.heard(0, 2.0); // the restarted device holds nothing yet
        QVERIFY(!clock.valid());
        clock.wrote(13.0, 1.0, kRate);
        clock.heard(kRate, 2.01);
        QVERIFY(clock.valid());
        QCOMPARE(clock.now(2.01), 13.0);
    }
};

QTEST_GUILESS_MAIN(TestAvClock)
#include "tst_avclock.moc"
