// Lesson shapes beyond the plain video lesson, on the real engine: sound alone (AAC in MP4,
// MP3 with and without a cover picture), a single keyframe, sound shorter than the pictures,
// a damaged middle, a truncated file. Each is played, jumped in and stopped on the null sound
// device, faster than real time, and what the device played is judged; the lesson's tone
// rises 50 Hz every media second, so its pitch tells which second was heard when (times on
// the engine's clock).
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <memory>

#include "core/config.h"
#include "core/database.h"
#include "core/errors.h"
#include "player/engine.h"
#include "player/ffmpeg.h"
#include "tests/support/fastengine.h"
#include "tests/support/media.h"
#include "tests/support/pictures.h"
#include "tests/support/queuedspy.h"
#include "tests/support/testenv.h"
#include "tests/support/tones.h"

namespace {
constexpr quint64 kJob = 0x5000;
// Generous bounds: a 20-second lesson at double speed, on a loaded machine.
constexpr int kPlayTimeoutMs = 60000;
// A stop ends the job wherever it is; this is far beyond any honest wait.
constexpr int kStopTimeoutMs = 10000;
// Seek flags as the window passes them.
constexpr int kJumpBack = 1;
constexpr int kJumpForward = 16;
// The tone: 400 Hz in second 0, 50 Hz higher every second.
constexpr double kBaseHz = 400;
constexpr double kStepHz = 50;
// Stretches of the recording judged for their pitch.
constexpr double kWindowSeconds = 0.1;
// Longer quiet inside a lesson's sound is a fault (a jump restarts the device in less).
constexpr double kLongestQuietSeconds = 1.5;
constexpr int kSeconds = 20;
constexpr double kSpeed = 2.0;

// The tone of `seconds` seconds, 44.1 kHz mono, as an ffmpeg input.
QStringList tone(int seconds)
{
    return {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
        QStringLiteral("aevalsrc=0.5*sin(2*PI*(%1+%2*floor(t))*t):s=44100:d=%3").arg(kBaseHz).arg(kStepHz).arg(seconds)};
}

QStringList pictures(int seconds, const QString &size, int rate)
{
    return {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
        QStringLiteral("testsrc2=size=%1:rate=%2:d=%3").arg(size).arg(rate).arg(seconds)};
}

QStringList aac()
{
    return {QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-b:a"), QStringLiteral("128k"), QStringLiteral("-ac"),
        QStringLiteral("2")};
}

QStringList h264(int keyframeEvery, const QString &bitrate = QString())
{
    QStringList args{QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("veryfast"),
        QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), QStringLiteral("-x264-params"),
        QStringLiteral("keyint=%1:min-keyint=%1:scenecut=0").arg(keyframeEvery)};
    if (!bitrate.isEmpty())
        args << QStringLiteral("-b:v") << bitrate << QStringLiteral("-maxrate") << bitrate << QStringLiteral("-bufsize")
             << bitrate;
    return args;
}

QStringList mp4()
{
    return {QStringLiteral("-movflags"), QStringLiteral("+faststart"), QStringLiteral("-f"), QStringLiteral("mp4")};
}

// The media second a pitch belongs to, or -1 for a stretch that is no clean tone (a jump
// inside it, a click at a second's edge, damaged sound).
int secondOf(double hz)
{
    const double s = (hz - kBaseHz) / kStepHz;
    const int second = qRound(s);
    return std::fabs(s - second) < 0.3 && second >= 0 ? second : -1;
}

// What the device played: media seconds in order of hearing, with the clock time of each.
struct Heard
{
    QVector<double> walls;
    QVector<int> seconds;
    // The longest quiet between loud stretches from `from` (wall) on.
    double longestQuiet(double from, double window) const
    {
        double longest = 0;
        for (int i = 1; i < walls.size(); ++i)
            if (walls.at(i - 1) >= from)
                longest = qMax(longest, walls.at(i) - walls.at(i - 1) - window);
        return longest;
    }
    // The first second heard at or after wall time `from`, and when.
    int firstAfter(double from, double *wall = nullptr) const
    {
        for (int i = 0; i < walls.size(); ++i)
            if (walls.at(i) >= from && seconds.at(i) >= 0) {
                if (wall)
                    *wall = walls.at(i);
                return seconds.at(i);
            }
        return -1;
    }
    bool has(int second, double from = -1) const
    {
        for (int i = 0; i < walls.size(); ++i)
            if (walls.at(i) >= from && seconds.at(i) == second)
                return true;
        return false;
    }
    QString describe() const
    {
        QStringList out;
        int last = -2;
        for (int i = 0; i < seconds.size(); ++i)
            if (seconds.at(i) != last) {
                out << QStringLiteral("%1@%2").arg(seconds.at(i)).arg(walls.at(i) - walls.first(), 0, 'f', 1);
                last = seconds.at(i);
            }
        return out.join(QLatin1Char(' '));
    }
};
} // namespace

class TestShapes : public QObject
{
    Q_OBJECT
    QString m_course;
    QMap<QString, QString> m_media;

    QString media(const QString &shape)
    {
        if (m_media.contains(shape))
            return m_media.value(shape);
        QStringList args;
        QString name;
        if (shape == QLatin1String("aac")) {
            name = QStringLiteral("tone.m4a");
            args << tone(kSeconds) << aac() << mp4();
        } else if (shape == QLatin1String("mp3")) {
            // Without the encoder's header (no table of contents): seeks go the generic way,
            // reading on from the last place the demuxer has seen.
            name = QStringLiteral("tone.mp3");
            args << tone(kSeconds) << QStringLiteral("-c:a") << QStringLiteral("libmp3lame") << QStringLiteral("-b:a")
                 << QStringLiteral("128k") << QStringLiteral("-ac") << QStringLiteral("2") << QStringLiteral("-write_xing")
                 << QStringLiteral("0") << QStringLiteral("-f") << QStringLiteral("mp3");
        } else if (shape == QLatin1String("mp3 cover")) {
            // An ID3 tag with a cover picture before the sound, as podcasts come.
            name = QStringLiteral("cover.mp3");
            args << tone(kSeconds) << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
                 << QStringLiteral("color=c=teal:size=300x300:d=1") << QStringLiteral("-map") << QStringLiteral("0:a")
                 << QStringLiteral("-map") << QStringLiteral("1:v") << QStringLiteral("-frames:v") << QStringLiteral("1")
                 << QStringLiteral("-c:a") << QStringLiteral("libmp3lame") << QStringLiteral("-b:a") << QStringLiteral("128k")
                 << QStringLiteral("-ac") << QStringLiteral("2") << QStringLiteral("-c:v") << QStringLiteral("mjpeg")
                 << QStringLiteral("-disposition:v:0") << QStringLiteral("attached_pic") << QStringLiteral("-id3v2_version")
                 << QStringLiteral("3") << QStringLiteral("-t") << QString::number(kSeconds) << QStringLiteral("-f")
                 << QStringLiteral("mp3");
        } else if (shape == QLatin1String("m4a cover")) {
            // An M4A with its cover in the "covr" atom, as music and audiobooks come.
            name = QStringLiteral("cover.m4a");
            args << tone(kSeconds) << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
                 << QStringLiteral("color=c=orange:size=240x180:d=1") << QStringLiteral("-map") << QStringLiteral("0:a")
                 << QStringLiteral("-map") << QStringLiteral("1:v") << QStringLiteral("-frames:v") << QStringLiteral("1") << aac()
                 << QStringLiteral("-c:v") << QStringLiteral("mjpeg") << QStringLiteral("-disposition:v:0")
                 << QStringLiteral("attached_pic") << QStringLiteral("-t") << QString::number(kSeconds) << mp4();
        } else if (shape == QLatin1String("one keyframe")) {
            // A screen recording that never repeats its keyframe.
            name = QStringLiteral("onekey.mp4");
            args << pictures(kSeconds, QStringLiteral("160x90"), 15) << tone(kSeconds) << h264(10000) << aac() << mp4();
        } else if (shape == QLatin1String("short sound")) {
            name = QStringLiteral("shortsound.mp4");
            args << pictures(kSeconds, QStringLiteral("160x90"), 15) << tone(15) << h264(15) << aac() << mp4();
        } else if (shape.startsWith(QLatin1String("damaged ")) && shape.section(QLatin1Char(' '), 2, 2) != QLatin1String("faststart")) {
            // The same lesson with its index at the end, as the muxer writes it by default, or
            // with its streams interleaved in long runs.
            const QString layout = shape.section(QLatin1Char(' '), 2, 2);
            name = QStringLiteral("whole-%1.mp4").arg(layout);
            args << QStringLiteral("-i") << media(QStringLiteral("whole")) << QStringLiteral("-c") << QStringLiteral("copy");
            if (layout == QLatin1String("runs"))
                args << QStringLiteral("-max_interleave_delta") << QStringLiteral("0") << QStringLiteral("-movflags")
                     << QStringLiteral("+faststart");
            args << QStringLiteral("-f") << QStringLiteral("mp4");
        } else {
            // Damaged and truncated copies are made of this one (about 2.7 MB).
            name = QStringLiteral("whole.mp4");
            args << pictures(kSeconds, QStringLiteral("320x180"), 30) << tone(kSeconds) << h264(30, QStringLiteral("1M")) << aac()
                 << mp4();
        }
        const QString path = vltest::makeMediaWith(name, args);
        m_media.insert(shape, path);
        return path;
    }

    // The lesson file of a row, in the course folder, and its declared size.
    QPair<QString, qint64> place(const QString &shape)
    {
        static int counter = 0;
        const QByteArray mid = QByteArray::fromHex(QByteArray::number(0x5a0000 + ++counter, 16).rightJustified(24, '0'));
        const QString source = media(shape);
        if (source.isEmpty())
            return {};
        QString path;
        if (shape == QLatin1String("truncated")) {
            path = vltest::placeLesson(source, m_course, mid, QFileInfo(source).size() * 6 / 10);
        } else {
            path = vltest::placeLesson(source, m_course, mid);
            if (shape == QLatin1String("damaged")) {
                QFile f(path);
                if (!f.open(QIODevice::ReadWrite) || !f.seek(f.size() / 2))
                    return {};
                f.write(QByteArray(256 * 1024, '\x5a'));
            } else if (shape.startsWith(QLatin1String("damaged "))) {
                // "damaged <fill> <layout> <KiB> <at>": zeros, one byte repeated or noise,
                // over a stretch at the middle or at a byte offset.
                const QString fill = shape.section(QLatin1Char(' '), 1, 1);
                const int kib = shape.section(QLatin1Char(' '), 3, 3).toInt();
                const QString at = shape.section(QLatin1Char(' '), 4, 4);
                QFile f(path);
                const qint64 offset = at == QLatin1String("mid") ? QFileInfo(path).size() / 2 : at.toLongLong();
                if (!f.open(QIODevice::ReadWrite) || !f.seek(offset))
                    return {};
                QByteArray bytes(kib * 1024, fill == QLatin1String("zeros") ? '\0' : '\x5a');
                if (fill == QLatin1String("noise")) {
                    quint32 x = 0x9e3779b9u;
                    for (char &c : bytes) {
                        x ^= x << 13;
                        x ^= x >> 17;
                        x ^= x << 5;
                        c = char(x >> 24);
                    }
                }
                f.write(bytes);
            }
        }
        return {path, QFileInfo(path).size()};
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(openDatabase(), int(DbOk));
        Config::instance()->load();
        Config::instance()->set(QStringLiteral("pcont"), 0);
        Config::instance()->set(QStringLiteral("vgpu"), 0);
        m_course = vltest::scratchDir(QStringLiteral("course"));
    }

    void shapes_data()
    {
        QTest::addColumn<QString>("shape");
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("soundSeconds"); // how much of the lesson has sound
        QTest::addColumn<int>("error"); // the one error the lesson ends with, 0 for none
        QTest::addColumn<QSize>("cover"); // the lesson's own cover picture; empty for none

        const QStringList sound{QStringLiteral("aac"), QStringLiteral("mp3"), QStringLiteral("mp3 cover")};
        for (const QString &shape : sound)
            for (const char *action : {"play", "right", "left", "stop"})
                QTest::addRow("%s: %s", qPrintable(shape), action)
                    << shape << QString::fromLatin1(action) << kSeconds << 0
                    << (shape == QLatin1String("mp3 cover") ? QSize(300, 300) : QSize());
        for (const char *action : {"play", "right"})
            QTest::addRow("m4a cover: %s", action) << "m4a cover" << QString::fromLatin1(action) << kSeconds << 0 << QSize(240, 180);
        QTest::newRow("one keyframe: right") << "one keyframe"
                                             << "right" << kSeconds << 0 << QSize();
        QTest::newRow("one keyframe: stop") << "one keyframe"
                                            << "stop" << kSeconds << 0 << QSize();
        QTest::newRow("short sound: play") << "short sound"
                                           << "play" << 15 << 0 << QSize();
        QTest::newRow("short sound: right") << "short sound"
                                            << "right" << 15 << 0 << QSize();
        QTest::newRow("damaged middle: play") << "damaged"
                                              << "play" << kSeconds << 0 << QSize();
        // Damage as a broken download leaves it: noise (a damaged packet can put the sound
        // decoder in a state where every later packet is refused or decodes to noise) and zeros,
        // with the index at the start or the end and the streams in short or long runs.
        const char *const damaged[] = {"noise faststart 256", "noise end 256", "noise runs 256", "noise faststart 1024",
            "noise end 1024", "noise runs 1024", "zeros end 256", "zeros faststart 1024"};
        for (const char *kind : damaged)
            QTest::addRow("damaged %s: play", kind)
                << QStringLiteral("damaged %1 mid").arg(QLatin1String(kind)) << "play" << kSeconds << 0 << QSize();
        QTest::newRow("truncated: play") << "truncated"
                                         << "play" << 12 << int(Error::FileParse) << QSize();
    }

    // play: heard from the start to the end, every second reported. right: the jump from
    // second 5 is heard at once where it landed, never before where it started, and the lesson
    // plays on to its end. left: after that jump, back ten seconds, heard at once. stop: right
    // after a jump, the job ends. A lesson with its own cover sends it, once, whole.
    void shapes()
    {
        QFETCH(QString, shape);
        QFETCH(QString, action);
        QFETCH(int, soundSeconds);
        QFETCH(int, error);
        QFETCH(QSize, cover);
        const QPair<QString, qint64> file = place(shape);
        QVERIFY(!file.first.isEmpty());

        // A job that does not end leaves its engine behind (its thread cannot be joined), so
        // the row fails instead of hanging the test.
        const vltest::FastEngine fast(true);
        auto decoder = std::make_unique<Engine>(Config::instance(), fast.seams());
        const auto leaveIfRunning = qScopeGuard([&] {
            decoder->stop(false, false);
            if (!QTest::qWaitFor([&] { return decoder->pendingJobs() == 0; }, kStopTimeoutMs))
                decoder.release();
        });
        decoder->start();
        decoder->setVideoSize(QSize(160, 90));
        decoder->setSpeed(kSpeed);
        QObject screen;
        vltest::takePictures(decoder.get(), &screen, [](AVFrame *frame) { av_frame_free(&frame); });
        vltest::QueuedSpy playing(decoder.get(), &Engine::Playing), stopped(decoder.get(), &Engine::Stopped),
            errors(decoder.get(), &Engine::Error), covers(decoder.get(), &Engine::Cover);
        const auto checkCover = [&] {
            QCOMPARE(covers.count(), cover.isEmpty() ? 0 : 1);
            if (!cover.isEmpty()) {
                const QImage image = covers.first().at(0).value<QImage>();
                QCOMPARE(image.size(), cover);
                // The picture itself, not an empty frame of its size: the colour it was made in.
                const QColor middle = image.pixelColor(image.width() / 2, image.height() / 2);
                QVERIFY2(middle.saturation() > 100, qPrintable(middle.name()));
            }
        };
        PlayRequest request;
        request.job = kJob;
        request.path = file.first;
        request.urlPath = QStringLiteral(".veltorin.invalid/aa/bb/cc/") + QFileInfo(file.first).fileName();
        request.size = file.second;
        decoder->play(request);

        double jumpWall = -1, backWall = -1;
        int from = -1, backFrom = -1;
        // Jumps once the lesson has reached a second; false when it ended first.
        const auto jump = [&](int start, int delta, int flags, double *wall, int *at) {
            if (!QTest::qWaitFor([&] { return decoder->position() >= start || stopped.count() > 0; }, kPlayTimeoutMs)
                || !stopped.isEmpty())
                return false;
            *at = decoder->position();
            *wall = decoder->clock().now();
            decoder->seek(qMax(0, *at + delta), SeekMode(flags));
            return true;
        };
        if (action != QLatin1String("play"))
            QVERIFY2(jump(5, 10, kJumpForward, &jumpWall, &from), "the lesson ended before the jump");
        if (action == QLatin1String("left"))
            QVERIFY2(jump(from + 12, -10, kJumpBack, &backWall, &backFrom), "the lesson ended before the jump back");
        if (action == QLatin1String("stop")) {
            QVERIFY(vltest::waitOnClock(decoder->clock(), 0.2));
            decoder->stop(false, false);
            QVERIFY2(
                QTest::qWaitFor([&] { return decoder->pendingJobs() == 0; }, kStopTimeoutMs), "the stop did not end the job");
            QTRY_COMPARE(stopped.count(), 1);
            QCOMPARE(errors.count(), 0);
            checkCover();
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, kPlayTimeoutMs);
        checkCover();
        // Everything it played is in: the job ended, and with it the device.
        const NullSoundOutput::Played played = fast.sound->played();
        Heard heard;
        for (const vltest::Tone &t : vltest::loudTones(played.samples.data(), qint64(played.samples.size()), played.rate,
                 kWindowSeconds, [&](qint64 sample) { return played.heardAt(sample); })) {
            heard.walls << t.wall;
            heard.seconds << secondOf(t.hz);
        }
        QList<int> reported;
        int landed = -1, back = -1;
        for (const auto &args : playing) {
            reported << args.at(0).toInt();
            if (args.at(1).toBool())
                (landed < 0 ? landed : back) = args.at(0).toInt();
        }
        QStringList shown;
        for (int s : reported)
            shown << QString::number(s);
        const QString what = QStringLiteral("heard %1; reported %2; jump from %3 at %4, back from %5")
                                 .arg(heard.describe(), shown.join(QLatin1Char(' ')))
                                 .arg(from)
                                 .arg(jumpWall - (heard.walls.isEmpty() ? 0 : heard.walls.first()), 0, 'f', 1)
                                 .arg(backFrom);

        if (error) {
            QCOMPARE(errors.count(), 1);
            QCOMPARE(errors.first().at(0).toInt(), error);
            return;
        }
        QVERIFY2(errors.isEmpty(), qPrintable(errors.isEmpty() ? QString() : errors.first().at(0).toString()));
        QVERIFY2(!heard.walls.isEmpty(), "nothing was heard");

        // The footer follows the lesson to its end, pictures after the sound included.
        QVERIFY2(reported.last() >= kSeconds - 1, qPrintable(what));
        if (action == QLatin1String("play")) {
            QVERIFY2(std::is_sorted(reported.begin(), reported.end()), qPrintable(what));
            // 256 KiB in the middle spans about two seconds of the lesson from its tenth, 1 MiB about
            // seven: the sound on either side of it is heard.
            const bool damaged = shape.startsWith(QLatin1String("damaged"));
            const int damagedFrom = damaged ? 8 : kSeconds,
                      damagedTo = damaged && shape.section(QLatin1Char(' '), 3, 3).toInt() >= 1024 ? 16 : 12;
            for (int s = 0; s < soundSeconds - 1; ++s)
                if (s < damagedFrom || s > damagedTo)
                    QVERIFY2(heard.has(s), qPrintable(QStringLiteral("second %1 not heard; %2").arg(s).arg(what)));
            if (!shape.startsWith(QLatin1String("damaged")))
                QVERIFY2(heard.longestQuiet(heard.walls.first(), kWindowSeconds) < kLongestQuietSeconds, qPrintable(what));
            return;
        }

        // A forward jump never lands before where it started.
        QVERIFY2(landed >= from && landed <= from + 10, qPrintable(what));
        const int target = from + 10;
        if (target < soundSeconds - 1) {
            // Heard where it landed, without a long quiet, then on to the end of the sound.
            const int first = heard.firstAfter(jumpWall + 0.3);
            QVERIFY2(heard.longestQuiet(jumpWall, kWindowSeconds) < kLongestQuietSeconds, qPrintable(what));
            QVERIFY2(first >= from, qPrintable(what));
            QVERIFY2(heard.has(target, jumpWall), qPrintable(what));
            if (action == QLatin1String("right"))
                QVERIFY2(heard.has(soundSeconds - 2, jumpWall), qPrintable(what));
        }
        if (action == QLatin1String("left")) {
            QVERIFY2(back >= 0 && back <= backFrom - 10 + 1, qPrintable(what));
            QVERIFY2(heard.has(qMax(0, backFrom - 10), backWall), qPrintable(what));
            QVERIFY2(heard.has(soundSeconds - 2, backWall), qPrintable(what));
        }
    }
};

VL_TEST_MAIN(TestShapes)
#include "tst_shapes.moc"
