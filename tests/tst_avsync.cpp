// Pictures in step with the sound heard: the real engine plays lessons whose picture flashes
// and whose sound beeps at the start of every second, into the PulseAudio null sink; what
// reaches the sink is recorded (parec on its monitor) and each beep's onset is compared with
// the moment the picture of that second was handed out.
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "core/config.h"
#include "core/database.h"
#include "player/engine.h"
#include "player/ffmpeg.h"
#include "player/player.h"
#include "tests/support/media.h"
#include "tests/support/pictures.h"
#include "tests/support/queuedspy.h"
#include "tests/support/sinkcapture.h"
#include "tests/support/testenv.h"

namespace {
constexpr quint64 kJob = 0x2000;
constexpr int kPlayTimeoutMs = 60000;
// The bound the engine is held to here; the benchmark reports the real figures.
constexpr double kMaxOffset = 0.080;

// The pictures one Engine hands out, stamped on the player thread as they leave it (a
// queued receiver would add the event loop's delay to the engine's).
class PaintLog : public QObject
{
public:
    explicit PaintLog(Engine *decoder)
    {
        vltest::takePictures(
            decoder, this,
            [this](AVFrame *frame) {
                const vltest::Shown s{Player::wallSeconds(), frame->pts * av_q2d(frame->time_base)};
                av_frame_free(&frame);
                std::lock_guard<std::mutex> lock(m_lock);
                m_shown.push_back(s);
            },
            Qt::DirectConnection);
    }
    // A copy of its own: a shared one would leave the player thread's next append and this
    // thread's reads ordered only by Qt's unsynchronised check of the share count.
    QVector<vltest::Shown> shown() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return QVector<vltest::Shown>(m_shown.cbegin(), m_shown.cend());
    }

private:
    mutable std::mutex m_lock; // guards m_shown (written by the player thread)
    QVector<vltest::Shown> m_shown;
};

// A lesson of flashes and beeps at the start of every second: picture of `seconds` s, sound
// from `soundFrom` for `soundFor` s.
QString beepLesson(const QString &name, int seconds, double soundFrom, double soundFor)
{
    QStringList args{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                     QStringLiteral("color=c=black:s=160x90:r=30:d=%1,"
                                    "drawbox=color=white:t=fill:enable='lt(mod(t,1),0.1)'")
                         .arg(seconds)};
    if (soundFrom > 0)
        args << QStringLiteral("-itsoffset") << QString::number(soundFrom);
    args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
         << QStringLiteral("aevalsrc=exprs=if(lt(mod(t\\,1)\\,0.1)\\,0.5*sin(2*PI*1000*t)\\,0):s=44100:c=stereo:d=%1")
                .arg(soundFor)
         << QStringLiteral("-c:v") << QStringLiteral("libx264") << QStringLiteral("-preset") << QStringLiteral("veryfast")
         << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p") << QStringLiteral("-g") << QStringLiteral("30")
         << QStringLiteral("-c:a") << QStringLiteral("aac") << QStringLiteral("-b:a") << QStringLiteral("96k")
         << QStringLiteral("-movflags") << QStringLiteral("+faststart") << QStringLiteral("-f") << QStringLiteral("mp4");
    return vltest::makeMediaWith(name, args);
}
} // namespace

class TestAvSync : public QObject
{
    Q_OBJECT
    QString m_course;

    PlayRequest request(const QString &media)
    {
        static int counter = 0;
        const QByteArray mid = QByteArray::fromHex(QByteArray::number(0xdef000 + ++counter, 16).rightJustified(24, '0'));
        PlayRequest r;
        r.job = kJob;
        r.path = vltest::placeLesson(media, m_course, mid);
        r.size = QFileInfo(r.path).size();
        return r;
    }

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
            QSKIP("needs the PulseAudio null sink of the test session (run scripts/test.sh)");
        QCOMPARE(openDatabase(), int(DbOk));
        Config::instance()->load();
        Config::instance()->set(QStringLiteral("vgpu"), QStringLiteral("0"));
        m_course = vltest::scratchDir(QStringLiteral("course"));
    }

    void offset_data()
    {
        QTest::addColumn<double>("speed");
        QTest::addColumn<int>("seekTo");   // -1: none
        QTest::addColumn<int>("pauseMs");  // 0: no pause
        QTest::newRow("speed 1, every picture") << 1.0 << -1 << 0;
        QTest::newRow("speed 1, paused and resumed") << 1.0 << -1 << 700;
        QTest::newRow("speed 2") << 2.0 << -1 << 0;
        QTest::newRow("speed 0.5 after a seek") << 0.5 << 5 << 0;
    }

    // Each beep is heard within the bound of the picture of its second, at every speed, after a
    // pause and after a seek; at speed 1 every picture of the lesson is shown, from the first
    // after the start to the last ones the decoder held back.
    void offset()
    {
        QFETCH(double, speed);
        QFETCH(int, seekTo);
        QFETCH(int, pauseMs);
        const QString media = beepLesson(QStringLiteral("beeps8.mp4"), 8, 0, 8);
        QVERIFY(!media.isEmpty());

        vltest::SinkCapture sink;
        QVERIFY(sink.start());
        Engine decoder(Config::instance());
        decoder.start();
        decoder.setVideoSize(QSize(160, 90));
        decoder.setSpeed(speed);
        PaintLog log(&decoder);
        vltest::QueuedSpy stopped(&decoder, &Engine::Stopped), errors(&decoder, &Engine::Error);
        decoder.play(request(media));
        if (seekTo >= 0) {
            QTRY_VERIFY_WITH_TIMEOUT(!log.shown().isEmpty(), kPlayTimeoutMs);
            QTRY_VERIFY_WITH_TIMEOUT(decoder.playableLimit() >= seekTo, kPlayTimeoutMs);
            decoder.seek(seekTo, SeekMode::Exact);
        }
        if (pauseMs > 0) {
            QTRY_VERIFY_WITH_TIMEOUT(!log.shown().isEmpty() && log.shown().last().pts > 2.5, kPlayTimeoutMs);
            QCOMPARE(decoder.setPlaying(0), false);
            QTest::qWait(pauseMs);
            QCOMPARE(decoder.setPlaying(1), true);
        }
        QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, kPlayTimeoutMs);
        QTest::qWait(300); // the last beep reaches the recording
        sink.stop();
        QCOMPARE(errors.count(), 0);

        const QVector<vltest::Shown> shown = log.shown();
        const QVector<double> found = vltest::avOffsets(shown, sink.onsets(0.3 / speed), speed);
        const QString figures = vltest::describeOffsets(found);
        qDebug() << figures;
        const int expected = seekTo >= 0 ? 8 - seekTo - 1 : 8 - 1; // beeps after the first second
        QVERIFY2(found.size() >= expected, qPrintable(figures));
        QVERIFY2(std::fabs(vltest::median(found)) <= kMaxOffset, qPrintable(figures));
        const int within = int(std::count_if(found.begin(), found.end(), [](double x) { return std::fabs(x) <= kMaxOffset; }));
        QVERIFY2(within >= found.size() * 3 / 4, qPrintable(figures));

        if (speed == 1.0 && seekTo < 0)
            QCOMPARE(shown.size(), 240); // 8 s at 30 pictures a second
        if (seekTo >= 0) {
            // After the seek the pictures run on from where it landed, none left out.
            int i = 0;
            while (i < shown.size() && shown.at(i).pts < seekTo - 0.5)
                ++i;
            QVERIFY(i < shown.size());
            for (int j = i + 1; j < shown.size(); ++j)
                QVERIFY2(shown.at(j).pts - shown.at(j - 1).pts < 0.05,
                         qPrintable(QStringLiteral("gap after %1").arg(shown.at(j - 1).pts)));
        }
    }

    void pictureOnly_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("seconds");
        QTest::addColumn<double>("soundFrom");
        QTest::addColumn<double>("soundFor");
        QTest::addColumn<double>("stretchFrom");
        QTest::addColumn<double>("stretchTo");
        QTest::newRow("sound starts 1 s late") << "late.mp4" << 5 << 1.0 << 4.0 << 0.0 << 1.0;
        QTest::newRow("sound ends 8 s early") << "early.mp4" << 10 << 0.0 << 2.0 << 2.0 << 10.0;
    }

    // Where the lesson has picture but no sound, every picture is shown, paced by its timestamp
    // (spread over the stretch, not flashed past or dropped); where the sound is, it is in step.
    void pictureOnly()
    {
        QFETCH(QString, name);
        QFETCH(int, seconds);
        QFETCH(double, soundFrom);
        QFETCH(double, soundFor);
        QFETCH(double, stretchFrom);
        QFETCH(double, stretchTo);
        const QString media = beepLesson(name, seconds, soundFrom, soundFor);
        QVERIFY(!media.isEmpty());

        vltest::SinkCapture sink;
        QVERIFY(sink.start());
        Engine decoder(Config::instance());
        decoder.start();
        decoder.setVideoSize(QSize(160, 90));
        PaintLog log(&decoder);
        vltest::QueuedSpy stopped(&decoder, &Engine::Stopped), errors(&decoder, &Engine::Error);
        decoder.play(request(media));
        QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, kPlayTimeoutMs);
        QTest::qWait(300);
        sink.stop();
        QCOMPARE(errors.count(), 0);

        const QVector<vltest::Shown> shown = log.shown();
        QVector<vltest::Shown> stretch;
        for (const vltest::Shown &s : shown)
            if (s.pts >= stretchFrom - 0.001 && s.pts < stretchTo - 0.001)
                stretch << s;
        const int pictures = qRound((stretchTo - stretchFrom) * 30);
        QCOMPARE(stretch.size(), pictures);
        // Paced: the stretch takes about its own length (a burst would take a few ms).
        const double span = stretch.last().wall - stretch.first().wall;
        const double length = (stretchTo - stretchFrom) * (pictures - 1) / pictures;
        QVERIFY2(span > length * 0.85 && span < length * 1.3, qPrintable(QStringLiteral("%1 s").arg(span)));
        QCOMPARE(shown.size(), seconds * 30);

        const QVector<double> found = vltest::avOffsets(shown, sink.onsets(0.3), 1.0);
        const QString figures = vltest::describeOffsets(found);
        QVERIFY2(found.size() >= int(soundFor) - 1, qPrintable(figures));
        QVERIFY2(std::fabs(vltest::median(found)) <= kMaxOffset, qPrintable(figures));
    }
};

VL_TEST_MAIN(TestAvSync)
#include "tst_avsync.moc"
