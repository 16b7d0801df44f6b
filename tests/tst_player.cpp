// The playback engine on complete lesson files: real FFmpeg on files made by the ffmpeg tool,
// real sound through the PulseAudio null sink of the test session.
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QSqlQuery>
#include <QVector>

#include "core/config.h"
#include "core/course.h"
#include "core/database.h"
#include "core/lessonsession.h"
#include "player/engine.h"
#include "player/downloader.h"
#include "player/ffmpeg.h"
#include "player/geometry.h"
#include "player/player.h"
#include "player/qtsounddevice.h"
#include "player/rgb.h"
#include "tests/support/fastengine.h"
#include "tests/support/media.h"
#include "tests/support/pictures.h"
#include "tests/support/privatesink.h"
#include "tests/support/queuedspy.h"
#include "tests/support/testenv.h"

namespace {
// The engine only hands the job id back; any value will do.
constexpr quint64 kJob = 0x1000;
// Generous bound for a lesson of a few seconds to be played through.
constexpr int kPlayTimeoutMs = 30000;

struct Picture
{
    int width, height, format;
    double seconds;
};

// Collects the pictures of one Engine and frees them, as the video surface would.
class PaintSink : public QObject
{
public:
    explicit PaintSink(Engine *decoder)
    {
        vltest::takePictures(decoder, this, [this](AVFrame *frame) {
            const double tb = frame->time_base.den ? av_q2d(frame->time_base) : 0;
            pictures.push_back({frame->width, frame->height, frame->format, frame->pts * (tb > 0 ? tb : timeBase)});
            av_frame_free(&frame);
        });
    }
    double timeBase = 1.0 / 15360; // H.264 in MP4 from ffmpeg at 30 pictures/s
    QVector<Picture> pictures;
};

struct Lesson
{
    QByteArray mid;
    QString path;
    qint64 size = 0;
};

void setConfig(const QString &key, const QString &value)
{
    Config::instance()->set(key, value);
}
} // namespace

class TestPlayer : public QObject
{
    Q_OBJECT
    QString m_av, m_avLong, m_audioOnly, m_videoOnly, m_av720;
    QString m_course;
    QString m_base; // course part of lesson URLs for the next request
    vltest::PrivateSink m_sink; // where the lessons are heard

    Lesson place(const QString &media, qint64 keepBytes = -1, qint64 declaredSize = -1)
    {
        static int counter = 0;
        Lesson l;
        l.mid = QByteArray::fromHex(QByteArray::number(0xabc000 + ++counter, 16).rightJustified(24, '0'));
        l.path = vltest::placeLesson(media, m_course, l.mid, keepBytes);
        l.size = declaredSize >= 0 ? declaredSize : QFile(l.path).size();
        return l;
    }

    // What the lesson session would ask for: the lesson's file, its URL under the download
    // base the test set (m_base), its declared size.
    PlayRequest request(const Lesson &l) const
    {
        PlayRequest r;
        r.job = kJob;
        r.path = l.path;
        r.urlPath = m_base + QFileInfo(l.path).fileName();
        r.size = l.size;
        return r;
    }

    // The left channel of what reaches the null sink while `run` plays, and a little after.
    template <typename F>
    QVector<qint16> heardLeft(F run)
    {
        QProcess parec;
        parec.start(QStringLiteral("parec"), {QStringLiteral("-d"), m_sink.monitor(), QStringLiteral("--raw"),
                                              QStringLiteral("--format=s16le"), QStringLiteral("--rate=48000"),
                                              QStringLiteral("--channels=2")});
        if (!parec.waitForStarted())
            return {};
        QTest::qWait(300);
        run();
        QTest::qWait(2500); // the sink's own buffer plays out
        parec.terminate();
        parec.waitForFinished();
        const QByteArray raw = parec.readAllStandardOutput();
        const auto *s = reinterpret_cast<const qint16 *>(raw.constData());
        QVector<qint16> left;
        for (int i = 0; i + 1 < raw.size() / 2; i += 2)
            left << s[i];
        return left;
    }

    // The left channel of what the null sound device played while `run` played.
    template <typename F>
    QVector<qint16> playedLeft(const vltest::FastEngine &fast, F run)
    {
        const size_t before = fast.sound->played().samples.size();
        run();
        const NullSoundOutput::Played played = fast.sound->played();
        QVector<qint16> left;
        for (size_t i = before; i < played.samples.size(); ++i)
            left << played.samples[i];
        return left;
    }

    // Counts the samples of real sound (not the silence of the keep-alive stream) that reach
    // the null sink while `run` plays.
    template <typename F>
    qint64 heardSamples(F run)
    {
        qint64 loud = 0;
        for (const qint16 v : heardLeft(run))
            loud += qAbs(int(v)) > 200 ? 1 : 0;
        return loud;
    }

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
            QSKIP("needs the PulseAudio null sink of the test session (run scripts/test.sh)");
        QCOMPARE(openDatabase(), int(DbOk));
        Config::instance()->load();
        QVERIFY(m_sink.open(QStringLiteral("tst_player_%1").arg(QCoreApplication::applicationPid())));
        setConfig(QStringLiteral("adevice"), m_sink.name());
        m_av = vltest::makeMedia({QStringLiteral("av.mp4"), 4, QStringLiteral("640x360")});
        m_avLong = vltest::makeMedia({QStringLiteral("long.mp4"), 45, QStringLiteral("160x90"), true, 5});
        m_audioOnly = vltest::makeMedia({QStringLiteral("audio.mp4"), 3, QString()});
        m_videoOnly = vltest::makeMedia({QStringLiteral("video.mp4"), 3, QStringLiteral("640x360"), false});
        QVERIFY(!m_av.isEmpty() && !m_avLong.isEmpty() && !m_audioOnly.isEmpty() && !m_videoOnly.isEmpty());
        m_course = vltest::scratchDir(QStringLiteral("course"));
    }

    void init()
    {
        setConfig(QStringLiteral("vgpu"), QStringLiteral("0"));
        setConfig(QStringLiteral("pcont"), QStringLiteral("0"));
        setConfig(QStringLiteral("vquality"), QStringLiteral("1"));
        setConfig(QStringLiteral("asample"), QStringLiteral("Auto"));
        setConfig(QStringLiteral("arate"), QStringLiteral("0"));
        setConfig(QStringLiteral("amono"), QStringLiteral("0"));
    }

    void outputChoice_data()
    {
        QTest::addColumn<QString>("asample");
        QTest::addColumn<int>("arate");
        QTest::addColumn<int>("amono");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<int>("bits");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("rate"); // 0: the device's own

        QTest::newRow("auto") << "Auto" << 0 << 0 << QByteArray("s16") << 16 << 2 << 0;
        QTest::newRow("Int32") << "Int32" << 0 << 0 << QByteArray("s32") << 32 << 2 << 0;
        QTest::newRow("Float") << "Float" << 0 << 0 << QByteArray("flt") << 32 << 2 << 0;
        QTest::newRow("UInt8") << "UInt8" << 0 << 0 << QByteArray("u8") << 8 << 2 << 0;
        QTest::newRow("mono at 44100") << "Int16" << 44100 << 1 << QByteArray("s16") << 16 << 1 << 44100;
    }

    // The settings pick the output format the audio graph converts to, and a lesson plays
    // through that format without an error.
    void outputChoice()
    {
        QFETCH(QString, asample);
        QFETCH(int, arate);
        QFETCH(int, amono);
        QFETCH(QByteArray, name);
        QFETCH(int, bits);
        QFETCH(int, channels);
        QFETCH(int, rate);
        setConfig(QStringLiteral("asample"), asample);
        setConfig(QStringLiteral("arate"), QString::number(arate));
        setConfig(QStringLiteral("amono"), QString::number(amono));
        const Player::Output out = QtSoundOutput().choose(*Config::instance(), 2);
        QCOMPARE(out.sampleName, name);
        QCOMPARE(out.format.sampleSize(), bits);
        QCOMPARE(out.format.channelCount(), channels);
        QCOMPARE(out.channels, channels);
        if (rate)
            QCOMPARE(out.format.sampleRate(), rate);

        const Lesson lesson = place(m_audioOnly);
        Engine decoder(Config::instance());
        decoder.start();
        m_base = QString();
        vltest::QueuedSpy playing(&decoder, &Engine::Playing), stopped(&decoder, &Engine::Stopped),
            errors(&decoder, &Engine::Error);
        decoder.play(request(lesson));
        QTRY_VERIFY_WITH_TIMEOUT(playing.count() >= 2 || stopped.count() == 1, kPlayTimeoutMs);
        decoder.stop(true, false);
        QCOMPARE(errors.count(), 0);
        QCOMPARE(stopped.count(), 1);
    }

    // An output the sound system refuses ends the lesson with one error (the output's own, or
    // the graph's when the format cannot even be described), then Stopped; nothing hangs.
    void outputRefused()
    {
        setConfig(QStringLiteral("arate"), QStringLiteral("100000000"));
        const Lesson lesson = place(m_av);
        Engine decoder(Config::instance());
        decoder.start();
        m_base = QString();
        PaintSink sink(&decoder);
        vltest::QueuedSpy stopped(&decoder, &Engine::Stopped), errors(&decoder, &Engine::Error);
        decoder.play(request(lesson));
        QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, kPlayTimeoutMs);
        QTest::qWait(200); // a second report would arrive by now
        QCOMPARE(errors.count(), 1);
        const int code = errors.first().at(0).toInt();
        QVERIFY2(code == 4 || (code >= 644 && code <= 659), qPrintable(QString::number(code)));
        QTRY_COMPARE(decoder.pendingJobs(), 0);
    }

    void completeFile_data()
    {
        QTest::addColumn<QString>("media");
        QTest::addColumn<bool>("gpu");
        QTest::addColumn<QSize>("coded");
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("lastSecond");

        // The painter surface converts to RGB as it draws: pictures come scaled, in planar YUV.
        QTest::newRow("painter") << "av" << false << QSize(640, 360) << QSize(320, 180) << int(AV_PIX_FMT_YUV420P) << 3;
        QTest::newRow("opengl") << "av" << true << QSize(640, 360) << QSize(640, 360) << int(AV_PIX_FMT_YUV420P) << 3;
        QTest::newRow("audio only") << "audio" << false << QSize(0, 0) << QSize() << -1 << 2;
        QTest::newRow("video only") << "video" << false << QSize(640, 360) << QSize(320, 180) << int(AV_PIX_FMT_YUV420P) << 2;
    }

    // A complete file plays through with no download: Started with the coded size, every
    // second reported, pictures in the surface's format and size, Stopped, no Error.
    void completeFile()
    {
        QFETCH(QString, media);
        QFETCH(bool, gpu);
        QFETCH(QSize, coded);
        QFETCH(QSize, picture);
        QFETCH(int, format);
        QFETCH(int, lastSecond);
        setConfig(QStringLiteral("vgpu"), gpu ? QStringLiteral("1") : QStringLiteral("0"));
        const QString file = media == QLatin1String("av") ? m_av : media == QLatin1String("audio") ? m_audioOnly : m_videoOnly;
        const Lesson lesson = place(file);

        const vltest::FastEngine fast;
        Engine decoder(Config::instance(), fast.seams());
        decoder.start();
        m_base = QStringLiteral(".veltorin.test/aa/bb/cc/");
        decoder.setVideoSize(QSize(320, 180));
        // The window tells the engine which surface it built; the GPU one takes the planes.
        decoder.setPainterFrames(!gpu);
        PaintSink sink(&decoder);
        vltest::QueuedSpy starting(&decoder, &Engine::Starting), started(&decoder, &Engine::Started),
            playing(&decoder, &Engine::Playing), video(&decoder, &Engine::Video), stopped(&decoder, &Engine::Stopped),
            errors(&decoder, &Engine::Error);
        decoder.play(request(lesson));
        QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, kPlayTimeoutMs);

        QCOMPARE(errors.count(), 0);
        QCOMPARE(starting.count(), 1);
        QCOMPARE(starting.at(0).at(0).value<quint64>(), kJob);
        QCOMPARE(stopped.at(0).at(0).value<quint64>(), kJob);
        QCOMPARE(started.count(), 1);
        QCOMPARE(started.at(0).at(1).toInt(), coded.width());
        QCOMPARE(started.at(0).at(2).toInt(), coded.height());
        QCOMPARE(video.count(), coded.isEmpty() ? 0 : 1);
        QVERIFY(decoder.downloader()->receiving());
        QVERIFY(!decoder.downloader()->busy()); // no request was made
        QCOMPARE(decoder.playableLimit(), decoder.duration());

        QList<int> seconds;
        for (const auto &args : playing)
            seconds << args.at(0).toInt();
        QCOMPARE(seconds.first(), 0);
        QCOMPARE(seconds.last(), lastSecond);
        QVERIFY(std::is_sorted(seconds.begin(), seconds.end()));

        if (picture.isValid()) {
            QVERIFY2(sink.pictures.size() >= 10, qPrintable(QString::number(sink.pictures.size())));
            for (const Picture &p : sink.pictures) {
                QCOMPARE(QSize(p.width, p.height), picture);
                QCOMPARE(p.format, format);
            }
        } else {
            QCOMPARE(sink.pictures.size(), 0);
        }
        QTRY_COMPARE(decoder.pendingJobs(), 0);
    }

    void geometry_data()
    {
        QTest::addColumn<QString>("media");
        QTest::addColumn<bool>("gpu");
        QTest::addColumn<QSize>("shown");   // reported by Started and Video
        // Of the frames handed out, for a 400 x 400 area; painter pictures are even in both
        // directions (the RGB converter's fast path), so 225 lines become 224.
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<int>("turn");      // carried by GPU-path frames
        QTest::newRow("turned, painter") << "turned" << false << QSize(180, 320) << QSize(224, 400) << 0;
        QTest::newRow("turned, GPU") << "turned" << true << QSize(180, 320) << QSize(320, 180) << 270;
        QTest::newRow("anamorphic, painter") << "anamorphic" << false << QSize(1024, 576) << QSize(400, 224) << 0;
        QTest::newRow("anamorphic, GPU") << "anamorphic" << true << QSize(1024, 576) << QSize(720, 576) << 0;
    }

    // A phone recording stored sideways (its display matrix asks for a quarter turn) is
    // reported and shown upright, and a 720 x 576 picture of 64:45 pixels as 16:9: the painter
    // gets the turned picture at the area's size in its shape, the GPU surface the decoded
    // frame with the turn it has to make.
    void geometry()
    {
        QFETCH(QString, media);
        QFETCH(bool, gpu);
        QFETCH(QSize, shown);
        QFETCH(QSize, picture);
        QFETCH(int, turn);
        QString file;
        if (media == QLatin1String("turned")) {
            // Blue with a red top-left quarter as stored; FFmpeg's own players show it with the
            // red quarter at the bottom left.
            const QString stored = vltest::makeMediaWith(
                QStringLiteral("stored.mp4"),
                {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                 QStringLiteral("color=c=blue:s=320x180:r=30:d=1,drawbox=x=0:y=0:w=160:h=90:color=red:t=fill"),
                 QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
                 QStringLiteral("-f"), QStringLiteral("mp4")});
            file = vltest::makeMediaWith(QStringLiteral("turned.mp4"),
                                         {QStringLiteral("-i"), stored, QStringLiteral("-c"), QStringLiteral("copy"),
                                          QStringLiteral("-metadata:s:v"), QStringLiteral("rotate=90"), QStringLiteral("-f"),
                                          QStringLiteral("mp4")});
        } else {
            file = vltest::makeMediaWith(
                QStringLiteral("anamorphic.mp4"),
                {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                 QStringLiteral("testsrc2=s=720x576:r=25:d=1,setsar=64/45"), QStringLiteral("-c:v"), QStringLiteral("libx264"),
                 QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), QStringLiteral("-f"), QStringLiteral("mp4")});
        }
        QVERIFY(!file.isEmpty());
        setConfig(QStringLiteral("vgpu"), gpu ? QStringLiteral("1") : QStringLiteral("0"));
        const Lesson lesson = place(file);
        const vltest::FastEngine fast;
        Engine decoder(Config::instance(), fast.seams());
        decoder.start();
        decoder.setPainterFrames(!gpu);
        m_base = QString();
        decoder.setVideoSize(QSize(400, 400));
        QVector<QImage> firsts; // the first painter picture, kept to look at
        QVector<int> turns;
        QVector<QSize> sizes;
        // The pictures go to an object of this row: one the player thread handed out after
        // Stopped reached us would otherwise land in the next row's locals.
        QObject row;
        vltest::takePictures(&decoder, &row, [&](AVFrame *frame) {
            sizes << QSize(frame->width, frame->height);
            turns << PictureGeometry::rotationOf(frame);
            if (firsts.isEmpty() && !gpu) {
                QImage image(frame->width, frame->height, QImage::Format_RGB32);
                if (RgbConverter().convert(frame, 0, frame->height, image.bits(), image.bytesPerLine()))
                    firsts << image;
            }
            av_frame_free(&frame);
        });
        vltest::QueuedSpy started(&decoder, &Engine::Started), video(&decoder, &Engine::Video), stopped(&decoder, &Engine::Stopped),
            errors(&decoder, &Engine::Error);
        decoder.play(request(lesson));
        QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, kPlayTimeoutMs);
        QCoreApplication::sendPostedEvents(&row); // the last pictures, freed here
        QCOMPARE(errors.count(), 0);
        QCOMPARE(QSize(started.at(0).at(1).toInt(), started.at(0).at(2).toInt()), shown);
        QCOMPARE(QSize(video.at(0).at(0).toInt(), video.at(0).at(1).toInt()), shown);
        QVERIFY(!sizes.isEmpty());
        for (int i = 0; i < sizes.size(); ++i) {
            QCOMPARE(sizes.at(i), picture);
            QCOMPARE(turns.at(i), turn);
        }
        if (media == QLatin1String("turned") && !gpu) {
            const QImage &image = firsts.first();
            const auto isRed = [](QRgb c) { return qRed(c) > 200 && qBlue(c) < 60; };
            QVERIFY(isRed(image.pixel(20, image.height() - 20)));   // bottom left
            QVERIFY(!isRed(image.pixel(20, 20)));                   // top left
            QVERIFY(!isRed(image.pixel(image.width() - 20, image.height() - 20)));
        }
    }

    // The picture size follows the window while playing, without rebuilding the graph.
    void resizeWhilePlaying()
    {
        const Lesson lesson = place(m_av);
        const vltest::FastEngine fast;
        Engine decoder(Config::instance(), fast.seams());
        decoder.start();
        m_base = QString();
        decoder.setVideoSize(QSize(640, 360));
        PaintSink sink(&decoder);
        vltest::QueuedSpy stopped(&decoder, &Engine::Stopped), errors(&decoder, &Engine::Error);
        decoder.play(request(lesson));
        QTRY_VERIFY_WITH_TIMEOUT(sink.pictures.size() >= 3, kPlayTimeoutMs);
        decoder.setVideoSize(QSize(1000, 1000)); // aspect ratio kept: 1000 x 562.5
        QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, kPlayTimeoutMs);
        QCOMPARE(errors.count(), 0);
        QCOMPARE(QSize(sink.pictures.first().width, sink.pictures.first().height), QSize(640, 360));
        const QSize last(sink.pictures.last().width, sink.pictures.last().height);
        QCOMPARE(last.width(), 1000);
        QVERIFY(last.height() == 562 || last.height() == 563);
    }

    // Pausing holds the pictures; a seek while paused shows the new picture and stays paused.
    void seekWhilePaused()
    {
        const Lesson lesson = place(m_av);
        const vltest::FastEngine fast;
        Engine decoder(Config::instance(), fast.seams());
        decoder.start();
        m_base = QString();
        decoder.setVideoSize(QSize(320, 180));
        PaintSink sink(&decoder);
        vltest::QueuedSpy playing(&decoder, &Engine::Playing), paused(&decoder, &Engine::Paused),
            stopped(&decoder, &Engine::Stopped), errors(&decoder, &Engine::Error);
        decoder.play(request(lesson));
        QTRY_VERIFY_WITH_TIMEOUT(sink.pictures.size() >= 3, kPlayTimeoutMs);

        QCOMPARE(decoder.setPlaying(-1), false);
        QCOMPARE(paused.count(), 1);
        QCOMPARE(paused.at(0).at(0).toBool(), true);
        QVERIFY(vltest::waitOnClock(decoder.clock(), 0.3));
        const int before = sink.pictures.size();
        playing.clear();
        decoder.seek(3, SeekMode::Exact);
        QTRY_VERIFY_WITH_TIMEOUT(sink.pictures.size() > before, kPlayTimeoutMs);
        QVERIFY2(sink.pictures.last().seconds >= 2.9, qPrintable(QString::number(sink.pictures.last().seconds)));
        // Still paused: a playing 4-second lesson would have ended by now.
        QVERIFY(vltest::waitOnClock(decoder.clock(), 2.0));
        QCOMPARE(stopped.count(), 0);
        QVERIFY(sink.pictures.size() <= before + 2);
        QVERIFY(!playing.isEmpty());
        QCOMPARE(playing.first().at(1).toBool(), true); // the first report after a seek says so
        QVERIFY(playing.first().at(0).toInt() >= 2);

        QCOMPARE(decoder.setPlaying(-1), true);
        QCOMPARE(paused.last().at(0).toBool(), false);
        QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, kPlayTimeoutMs);
        QCOMPARE(errors.count(), 0);
    }

    // A seek beyond what is playable is ignored; the lesson simply plays on.
    void seekBeyondLimit()
    {
        const Lesson lesson = place(m_av);
        const vltest::FastEngine fast;
        Engine decoder(Config::instance(), fast.seams());
        decoder.start();
        m_base = QString();
        vltest::QueuedSpy started(&decoder, &Engine::Started), playing(&decoder, &Engine::Playing),
            stopped(&decoder, &Engine::Stopped);
        decoder.play(request(lesson));
        QTRY_VERIFY_WITH_TIMEOUT(!playing.isEmpty(), kPlayTimeoutMs);
        decoder.seek(decoder.duration() + 60, SeekMode::Exact);
        QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, kPlayTimeoutMs);
        for (const auto &args : playing)
            QCOMPARE(args.at(1).toBool(), false);
        QCOMPARE(playing.last().at(0).toInt(), 3);
    }

    // At speed 2 every second picture is skipped and the sound really is faster: about half
    // as many samples reach the sink for the same lesson.
    void speed()
    {
        const Lesson lesson = place(m_av);
        qint64 samples[2] = {0, 0};
        int pictures[2] = {0, 0};
        const double speeds[2] = {1.0, 2.0};
        for (int i = 0; i < 2; ++i) {
            Engine decoder(Config::instance());
            decoder.start();
            m_base = QString();
            decoder.setVideoSize(QSize(160, 90));
            decoder.setSpeed(speeds[i]);
            PaintSink sink(&decoder);
            vltest::QueuedSpy stopped(&decoder, &Engine::Stopped), errors(&decoder, &Engine::Error);
            samples[i] = heardSamples([&] {
                decoder.play(request(lesson));
                QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, kPlayTimeoutMs);
            });
            QCOMPARE(errors.count(), 0);
            pictures[i] = sink.pictures.size();
        }
        const QString figures = QStringLiteral("samples %1 / %2, pictures %3 / %4")
                                    .arg(samples[0]).arg(samples[1]).arg(pictures[0]).arg(pictures[1]);
        QVERIFY2(samples[0] > 48000 * 2, qPrintable(figures)); // most of four seconds were heard
        const double soundRatio = double(samples[1]) / double(samples[0]);
        QVERIFY2(soundRatio > 0.35 && soundRatio < 0.7, qPrintable(figures));
        QVERIFY2(pictures[1] <= pictures[0] * 0.6 && pictures[1] >= 10, qPrintable(figures));
    }

    // A lesson mastered at full scale, played louder than it is (the volume slider above a
    // quarter): the limiter holds its peaks under full scale instead of the 16-bit conversion
    // flattening them, and it stays loud.
    void loudLessonDoesNotClip_data()
    {
        QTest::addColumn<double>("gain"); // the volume slider's gain (slider / 25)
        QTest::newRow("slider 50") << 2.0;
        QTest::newRow("slider 100") << 4.0;
    }
    void loudLessonDoesNotClip()
    {
        QFETCH(double, gain);
        const QString loud = vltest::makeMediaWith(
            QStringLiteral("fullscale.mp4"),
            {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
             QStringLiteral("aevalsrc=0.999*sin(2*PI*440*t)|0.999*sin(2*PI*440*t):s=44100:d=3"), QStringLiteral("-c:a"),
             QStringLiteral("aac"), QStringLiteral("-b:a"), QStringLiteral("192k"), QStringLiteral("-f"), QStringLiteral("mp4")});
        QVERIFY(!loud.isEmpty());
        const Lesson lesson = place(loud);
        const vltest::FastEngine fast(true);
        Engine decoder(Config::instance(), fast.seams());
        decoder.start();
        m_base = QString();
        decoder.setVolume(gain);
        vltest::QueuedSpy stopped(&decoder, &Engine::Stopped), errors(&decoder, &Engine::Error);
        const QVector<qint16> left = playedLeft(fast, [&] {
            decoder.play(request(lesson));
            QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, kPlayTimeoutMs);
        });
        QCOMPARE(errors.count(), 0);
        int peak = 0;
        int clipped = 0;
        for (const qint16 v : left) {
            peak = qMax(peak, qAbs(int(v)));
            clipped += v == 32767 || v == -32768 ? 1 : 0;
        }
        const QString figures = QStringLiteral("peak %1, %2 samples at full scale of %3").arg(peak).arg(clipped).arg(left.size());
        qInfo("%s", qPrintable(figures));
        QVERIFY2(clipped == 0 && peak < 32767, qPrintable(figures));
        QVERIFY2(peak > 29000, qPrintable(figures)); // held under full scale, not turned down
    }

    void resumePosition_data()
    {
        QTest::addColumn<bool>("pcont");
        QTest::addColumn<int>("saved");
        QTest::addColumn<int>("firstSecond");
        QTest::addColumn<bool>("seeked");
        QTest::newRow("off") << false << 20 << 0 << false;
        QTest::newRow("saved 10 of 45") << true << 10 << 10 << true;
        QTest::newRow("saved 20 of 45: too near the end") << true << 20 << 0 << false;
    }

    // With pcont the saved second (read by the lesson session) is where the lesson resumes,
    // unless less than 31 seconds would remain. The lesson goes the program's route: an item
    // through the session into the engine.
    void resumePosition()
    {
        QFETCH(bool, pcont);
        QFETCH(int, saved);
        QFETCH(int, firstSecond);
        QFETCH(bool, seeked);
        setConfig(QStringLiteral("pcont"), pcont ? QStringLiteral("1") : QStringLiteral("0"));
        const Lesson lesson = place(m_avLong);
        QSqlQuery q;
        q.prepare(QStringLiteral("REPLACE INTO metas (id, key, num) VALUES (?, 0, ?)"));
        q.addBindValue(lesson.mid);
        q.addBindValue(saved);
        QVERIFY(q.exec());

        const vltest::FastEngine fast;
        Engine decoder(Config::instance(), fast.seams());
        decoder.start();
        LessonSession session(Config::instance(), nullptr);
        session.setEngine(&decoder);
        connect(&decoder, &Engine::Starting, &session, &LessonSession::engineStarting);
        connect(&decoder, &Engine::Stopped, &session, &LessonSession::engineStopped);
        auto item = std::make_shared<LessonItem>();
        item->id = lesson.mid;
        item->size = lesson.size;
        item->folder = m_course;
        vltest::QueuedSpy playing(&decoder, &Engine::Playing), stopped(&decoder, &Engine::Stopped);
        const quint64 job = session.play(item);
        QVERIFY(job != 0);
        QTRY_VERIFY_WITH_TIMEOUT(!playing.isEmpty(), kPlayTimeoutMs);
        QCOMPARE(session.lesson(job), item);
        // The first report may precede the seek by a packet; the seeked one decides.
        int second = playing.first().at(0).toInt();
        bool wasSeeked = playing.first().at(1).toBool();
        if (seeked) {
            QTRY_VERIFY_WITH_TIMEOUT(std::any_of(playing.begin(), playing.end(), [](const QList<QVariant> &a) { return a.at(1).toBool(); }),
                                     kPlayTimeoutMs);
            for (const auto &a : playing)
                if (a.at(1).toBool()) {
                    second = a.at(0).toInt();
                    wasSeeked = true;
                    break;
                }
            QVERIFY(qAbs(second - firstSecond) <= 1);
        } else {
            QCOMPARE(second, firstSecond);
        }
        QCOMPARE(wasSeeked, seeked);
        decoder.stop(true, false);
        QCOMPARE(stopped.count(), 1);
    }

    void brokenFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("garbage") << "garbage";
        QTest::newRow("tiny") << "tiny";
        QTest::newRow("truncated") << "truncated";
        QTest::newRow("damaged middle") << "damaged";
    }

    // Truncated or damaged files end with an error (a truncated one with the damaged-file
    // error, others of the play family, 600 and above) or play what they can; they never
    // crash or hang.
    void brokenFile()
    {
        QFETCH(QString, kind);
        Lesson lesson;
        if (kind == QLatin1String("garbage") || kind == QLatin1String("tiny")) {
            lesson = place(m_av);
            QFile f(lesson.path);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QByteArray junk(kind == QLatin1String("tiny") ? 500 : 300000, '\0');
            for (int i = 0; i < junk.size(); ++i)
                junk[i] = char((unsigned(i) * 7919u) >> 3); // unsigned: the product passes INT_MAX
            f.write(junk);
            f.close();
            lesson.size = junk.size();
        } else if (kind == QLatin1String("truncated")) {
            const qint64 full = QFile(m_av).size();
            lesson = place(m_av, full * 6 / 10, full * 6 / 10);
        } else {
            lesson = place(m_av);
            QFile f(lesson.path);
            QVERIFY(f.open(QIODevice::ReadWrite));
            f.seek(f.size() / 3);
            f.write(QByteArray(f.size() / 5, '\x5a'));
            f.close();
        }
        const vltest::FastEngine fast;
        Engine decoder(Config::instance(), fast.seams());
        decoder.start();
        m_base = QString();
        PaintSink sink(&decoder);
        vltest::QueuedSpy stopped(&decoder, &Engine::Stopped), errors(&decoder, &Engine::Error);
        decoder.play(request(lesson));
        QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, kPlayTimeoutMs);
        QVERIFY(errors.count() <= 1);
        if (kind == QLatin1String("garbage") || kind == QLatin1String("tiny")) {
            QCOMPARE(errors.count(), 1);
            QCOMPARE(errors.first().at(0).toInt(), 602);
        } else if (kind == QLatin1String("truncated")) {
            // Complete as far as the engine can tell, yet ending well before its index does:
            // the damaged-file message, with its Redownload button.
            QCOMPARE(errors.count(), 1);
            QCOMPARE(errors.first().at(0).toInt(), int(Error::FileParse));
        } else if (!errors.isEmpty()) {
            QVERIFY2(errors.first().at(0).toInt() >= 600, qPrintable(QString::number(errors.first().at(0).toInt())));
        }
        QTRY_COMPARE(decoder.pendingJobs(), 0);
    }

    // Stopping while the file waits for its first bytes ends the job quietly. Outside the test
    // network the lesson servers cannot be reached, so the wait shows the download error.
    void stopWhileWaiting()
    {
        const Lesson lesson = place(m_av, 0, QFile(m_av).size());
        Engine decoder(Config::instance());
        decoder.start();
        // A domain no server answers: the reference server may be up for a test running
        // beside this one.
        m_base = QStringLiteral(".veltorin.invalid/aa/bb/cc/");
        vltest::QueuedSpy loading(&decoder, &Engine::Loading), started(&decoder, &Engine::Started),
            stopped(&decoder, &Engine::Stopped), errors(&decoder, &Engine::Error);
        decoder.play(request(lesson));
        QTRY_VERIFY_WITH_TIMEOUT(loading.count() >= 2, kPlayTimeoutMs);
        QCOMPARE(loading.first().at(0).toDouble(), 0.0);
        decoder.stop(false, false);
        QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, kPlayTimeoutMs);
        QCOMPARE(started.count(), 0);
        QCOMPARE(errors.count(), 0);
        QCOMPARE(decoder.setPlaying(1), false); // nothing to play while stopped
    }

    // A screen slower than the lesson's pictures is not sent pictures to queue behind each
    // other: it gets the newest due one each time it has taken the last, in order, and the
    // lesson still plays to its end.
    void slowScreen()
    {
        const Lesson lesson = place(m_av);
        Engine decoder(Config::instance());
        decoder.start();
        m_base = QStringLiteral(".veltorin.test/aa/bb/cc/");
        decoder.setVideoSize(QSize(320, 180));
        QVector<double> shown;
        AVFrame *onScreen = nullptr;
        QObject screen;
        vltest::takePictures(&decoder, &screen, [&](AVFrame *frame) {
            // Kept until the next one comes, as the painter surface keeps it for repaints.
            av_frame_free(&onScreen);
            onScreen = frame;
            shown << frame->pts * av_q2d(frame->time_base);
            QThread::msleep(100);
        });
        vltest::QueuedSpy stopped(&decoder, &Engine::Stopped), errors(&decoder, &Engine::Error);
        decoder.play(request(lesson));
        QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, kPlayTimeoutMs);
        av_frame_free(&onScreen);
        QCOMPARE(errors.count(), 0);
        // Four seconds at 30 pictures a second, on a screen that takes ten a second.
        QVERIFY2(shown.size() >= 20 && shown.size() <= 60, qPrintable(QString::number(shown.size())));
        QVERIFY(std::is_sorted(shown.begin(), shown.end()));
        QVERIFY2(shown.last() > 3.5, qPrintable(QString::number(shown.last())));
        QTRY_COMPARE(decoder.pendingJobs(), 0);
    }

    // A play queued before a stop is cancelled by it, not resurrected.
    void stopBeforeJobStarts()
    {
        const Lesson lesson = place(m_av);
        Engine decoder(Config::instance());
        decoder.start();
        m_base = QString();
        vltest::QueuedSpy started(&decoder, &Engine::Started), stopped(&decoder, &Engine::Stopped);
        decoder.play(request(lesson));
        decoder.stop(true, false);
        QCOMPARE(stopped.count(), 1);
        QCOMPARE(started.count(), 0);
    }
};

VL_TEST_MAIN(TestPlayer)
#include "tst_player.moc"
