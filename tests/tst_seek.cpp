// Seeks on the real engine over generated lessons of the shapes students meet: a screen
// recording with a keyframe every 10 s, sound with cover art, a short lesson. A seek lands
// at or before its target (a forward jump on the next keyframe when there is one), sound
// goes on, the lesson plays to its end, and a stop saves where playback was. The engine plays
// on the null sound device, faster than real time; times are on its clock.
#include <QFile>
#include <QFileInfo>

#include "core/config.h"
#include "core/course.h"
#include "core/database.h"
#include "core/lessonsession.h"
#include "player/engine.h"
#include "player/ffmpeg.h"
#include "tests/support/fastengine.h"
#include "tests/support/media.h"
#include "tests/support/pictures.h"
#include "tests/support/queuedspy.h"
#include "tests/support/testenv.h"

namespace {
constexpr quint64 kJob = 0x4000;
constexpr int kPlayTimeoutMs = 60000;
// Seek flags as the window passes them.
constexpr int kSlider = 0;
constexpr int kJumpBack = 1;
constexpr int kJumpForward = 16;
// Pictures at or after this second can only come from the seek (every seek goes past it).
constexpr double kAfterSeek = 5.0;
// One picture of the test recordings (30 a second), with room for rounding.
constexpr double kOnePicture = 1.0 / 30 + 0.001;

// Times of the pictures handed out, in seconds, freed as the video surface would.
class Pictures : public QObject
{
public:
    Pictures(Engine *decoder, const QString &file)
    {
        // Pictures carry their stream's timestamps.
        AVFormatContext *format = nullptr;
        if (avformat_open_input(&format, file.toLocal8Bit().constData(), nullptr, nullptr) == 0) {
            for (unsigned i = 0; i < format->nb_streams; ++i)
                if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
                    timeBase = av_q2d(format->streams[i]->time_base);
            avformat_close_input(&format);
        }
        vltest::takePictures(decoder, this, [this](AVFrame *frame) {
            seconds << frame->pts * timeBase;
            av_frame_free(&frame);
        });
    }
    double timeBase = 0;
    // The first picture of the seek's new place.
    double firstFrom(double second) const
    {
        for (double s : seconds)
            if (s >= second)
                return s;
        return -1;
    }
    QVector<double> seconds;
};

// Counts the samples of real sound (not silence) the null device played between start() and
// finish().
class Listener
{
public:
    explicit Listener(const vltest::FastEngine &engine) : m_engine(engine) {}
    void start() { m_from = m_engine.clock->now(); }
    qint64 finish() const
    {
        const NullSoundOutput::Played played = m_engine.sound->played();
        qint64 loud = 0;
        for (qint64 i = 0; i < qint64(played.samples.size()); ++i)
            loud += qAbs(int(played.samples[size_t(i)])) > 200 && played.heardAt(i) >= m_from ? 1 : 0;
        return loud;
    }

private:
    const vltest::FastEngine &m_engine;
    double m_from = 0;
};
} // namespace

class TestSeek : public QObject
{
    Q_OBJECT
    QMap<QString, QString> m_media;
    QString m_course;

    std::shared_ptr<LessonItem> place(const QString &media)
    {
        static int counter = 0;
        auto item = std::make_shared<LessonItem>();
        item->id = QByteArray::fromHex(QByteArray::number(0x5e0000 + ++counter, 16).rightJustified(24, '0'));
        const QString path = vltest::placeLesson(m_media.value(media), m_course, item->id);
        item->size = QFileInfo(path).size();
        item->folder = m_course;
        return item;
    }

    static PlayRequest request(const std::shared_ptr<LessonItem> &item)
    {
        PlayRequest r;
        r.job = kJob;
        r.path = lessonFile(*item, false).path;
        r.urlPath = QStringLiteral(".veltorin.test/aa/bb/cc/") + lessonFile(*item, false).name;
        r.size = item->size;
        return r;
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(openDatabase(), int(DbOk));
        Config::instance()->load();
        Config::instance()->set(QStringLiteral("pcont"), 0);
        vltest::MediaSpec recording;
        recording.name = QStringLiteral("gop10.mp4");
        recording.seconds = 25;
        recording.videoSize = QStringLiteral("320x180");
        recording.keyframeSeconds = 10;
        vltest::MediaSpec cover;
        cover.name = QStringLiteral("cover.mp4");
        cover.seconds = 20;
        cover.coverArt = true;
        vltest::MediaSpec shortLesson;
        shortLesson.name = QStringLiteral("short.mp4");
        shortLesson.seconds = 20;
        shortLesson.videoSize = QStringLiteral("160x90");
        shortLesson.rate = 10;
        m_media.insert(QStringLiteral("recording"), vltest::makeMedia(recording));
        m_media.insert(QStringLiteral("cover"), vltest::makeMedia(cover));
        m_media.insert(QStringLiteral("short"), vltest::makeMedia(shortLesson));
        for (const QString &path : qAsConst(m_media))
            QVERIFY(!path.isEmpty());
        m_course = vltest::scratchDir(QStringLiteral("course"));
    }

    void landsAndPlaysOn_data()
    {
        QTest::addColumn<QString>("media");
        QTest::addColumn<int>("target");
        QTest::addColumn<int>("flags");
        QTest::addColumn<double>("from"); // where the seek may land
        QTest::addColumn<double>("to");

        // Keyframes of the recording at 0, 10 and 20 s; it ends at 25 s.
        QTest::newRow("jump forward into the last keyframe interval") << "recording" << 22 << kJumpForward << 20.0 << 22.0;
        QTest::newRow("jump forward to the next keyframe") << "recording" << 12 << kJumpForward << 12.0 << 20.0;
        QTest::newRow("jump back") << "recording" << 17 << kJumpBack << 10.0 << 17.0;
        QTest::newRow("slider: exactly where clicked") << "recording" << 12 << kSlider << 11.95 << 12.0;
        QTest::newRow("slider in the last keyframe interval") << "recording" << 23 << kSlider << 22.95 << 23.0;
        // Keyframes every second; a jump beyond the end is refused as beyond what is playable.
        QTest::newRow("jump forward to the end of a short lesson") << "short" << 20 << kJumpForward << 19.0 << 20.0;
        QTest::newRow("cover art: slider") << "cover" << 12 << kSlider << 11.0 << 12.0;
        QTest::newRow("cover art: jump forward") << "cover" << 12 << kJumpForward << 11.0 << 12.0;
        QTest::newRow("cover art: jump back") << "cover" << 9 << kJumpBack << 8.0 << 9.0;
    }

    // Seeking from the start of a lesson: where it lands, and that the lesson goes on with
    // sound to its end (at double speed, to keep the test short).
    void landsAndPlaysOn()
    {
        QFETCH(QString, media);
        QFETCH(int, target);
        QFETCH(int, flags);
        QFETCH(double, from);
        QFETCH(double, to);
        const auto item = place(media);
        const bool cover = media == QLatin1String("cover");

        const vltest::FastEngine fast(true);
        Engine decoder(Config::instance(), fast.seams());
        decoder.start();
        decoder.setVideoSize(QSize(160, 90));
        decoder.setSpeed(2.0);
        Pictures pictures(&decoder, m_media.value(media));
        vltest::QueuedSpy started(&decoder, &Engine::Started), video(&decoder, &Engine::Video), playing(&decoder, &Engine::Playing),
            stopped(&decoder, &Engine::Stopped), errors(&decoder, &Engine::Error);
        decoder.play(request(item));
        QTRY_VERIFY_WITH_TIMEOUT(!playing.isEmpty(), kPlayTimeoutMs);
        if (cover) {
            // The attached picture is the lesson's still image: a lesson to hear.
            QCOMPARE(started.first().at(1).toInt(), 0);
            QCOMPARE(started.first().at(2).toInt(), 0);
            QCOMPARE(video.count(), 0);
        }
        Listener listener(fast);
        listener.start();
        decoder.seek(target, SeekMode(flags));
        QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, kPlayTimeoutMs);
        const qint64 heard = listener.finish();
        QCOMPARE(errors.count(), 0);

        // Where it landed: the first report after the seek, and the first new picture.
        int landedSecond = -1;
        QList<int> after;
        for (const auto &args : playing) {
            if (args.at(1).toBool() && landedSecond < 0)
                landedSecond = args.at(0).toInt();
            if (landedSecond >= 0)
                after << args.at(0).toInt();
        }
        const QString where = QStringLiteral("reported %1, pictures from %2, last report %3, duration %4")
                                  .arg(landedSecond)
                                  .arg(pictures.firstFrom(kAfterSeek))
                                  .arg(playing.last().at(0).toInt())
                                  .arg(decoder.duration());
        // The report comes from the sound, whose piece at the landing may start a little before.
        QVERIFY2(landedSecond >= int(from) - 1 && landedSecond <= to, qPrintable(where));
        if (!cover) {
            const double picture = pictures.firstFrom(kAfterSeek);
            // Never before the landing; at most one picture after it, since the screen keeps only
            // the newest due picture and a slow screen (a sanitized build) may take the next one.
            QVERIFY2(picture >= from - 0.001 && picture <= to + kOnePicture, qPrintable(where));
            QVERIFY2(pictures.seconds.last() >= decoder.duration() - 1, qPrintable(where));
        }
        // On to the end, second by second, with sound.
        QVERIFY2(std::is_sorted(after.begin(), after.end()), qPrintable(where));
        QVERIFY2(after.last() >= decoder.duration() - 1, qPrintable(where));
        const double remaining = decoder.duration() - to;
        if (remaining >= 2) {
            const qint64 expected = qint64(48000 * remaining / 2.0 * 0.5);
            QVERIFY2(heard >= expected, qPrintable(QStringLiteral("heard %1 samples, expected %2; %3").arg(heard).arg(expected).arg(where)));
        }
    }

    void stopSavesWherePlaybackWas_data()
    {
        QTest::addColumn<int>("target");
        QTest::addColumn<int>("flags");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::newRow("after a jump into the last keyframe interval") << 22 << kJumpForward << 20 << 23;
        QTest::newRow("after a slider seek") << 12 << kSlider << 12 << 14;
    }

    // The lesson's route (an item through the session into the engine): after a seek and a
    // stop the saved position is where playback was, never the lesson's end.
    void stopSavesWherePlaybackWas()
    {
        QFETCH(int, target);
        QFETCH(int, flags);
        QFETCH(int, from);
        QFETCH(int, to);
        const auto item = place(QStringLiteral("recording"));
        const vltest::FastEngine fast;
        Engine decoder(Config::instance(), fast.seams());
        decoder.start();
        decoder.setVideoSize(QSize(160, 90));
        LessonSession session(Config::instance(), nullptr);
        session.setEngine(&decoder);
        connect(&decoder, &Engine::Starting, &session, &LessonSession::engineStarting);
        connect(&decoder, &Engine::Playing, &session, &LessonSession::enginePlaying);
        connect(&decoder, &Engine::Stopped, &session, &LessonSession::engineStopped);
        vltest::QueuedSpy playing(&decoder, &Engine::Playing), stopped(&decoder, &Engine::Stopped);
        session.play(item);
        QTRY_VERIFY_WITH_TIMEOUT(!playing.isEmpty(), kPlayTimeoutMs);
        decoder.seek(target, SeekMode(flags));
        QTRY_VERIFY_WITH_TIMEOUT(std::any_of(playing.begin(), playing.end(), [](const QList<QVariant> &a) { return a.at(1).toBool(); }),
                                 kPlayTimeoutMs);
        const double landed = decoder.clock().now();
        QVERIFY(QTest::qWaitFor([&] { return decoder.clock().now() >= landed + 1.2; }));
        decoder.stop(true, false);
        QCOMPARE(stopped.count(), 1);
        const int saved = LessonSession::resumePosition(item->id);
        QVERIFY2(saved >= from && saved <= to, qPrintable(QString::number(saved)));
    }
};

VL_TEST_MAIN(TestSeek)
#include "tst_seek.moc"
