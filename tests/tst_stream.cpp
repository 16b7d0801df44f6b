// Streaming lessons that must never strand a student, on the real engine and the reference
// lesson servers of the test namespace: a server copy shorter or longer than the course
// says, a pause while the download goes on, a disk that fills, an index at the file's end.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QStorageInfo>
#include <QUrlQuery>

#include <atomic>

#include "core/config.h"
#include "core/database.h"
#include "core/errors.h"
#include "core/urls.h"
#include "player/engine.h"
#include "player/downloader.h"
#include "player/ffmpeg.h"
#include "tests/support/fastengine.h"
#include "tests/support/media.h"
#include "tests/support/pictures.h"
#include "tests/support/queuedspy.h"
#include "tests/support/refserver.h"
#include "tests/support/testenv.h"

namespace {
constexpr quint64 kJob = 0x6000;
constexpr int kPlayTimeoutMs = 90000;
const QByteArray kLid = QByteArray::fromHex("5f1e0a0b0c0d0e0f10111299");
const QByteArray kCid = QByteArray::fromHex("6a6b6c6d6e6f707172737499");
const QString kAccess = QStringLiteral("0123456789abcdef0123456789abcd99");
// Lessons on the server: the whole file, 60 % of it, and the same lesson with its index at the end.
const QByteArray kWhole = QByteArray::fromHex("0123456789abcdef00000001");
const QByteArray kShort = QByteArray::fromHex("0123456789abcdef00000002");
const QByteArray kIndexAtEnd = QByteArray::fromHex("0123456789abcdef00000003");
// The same lesson, with an empty file on the server.
const QByteArray kEmpty = QByteArray::fromHex("0123456789abcdef00000006");
// Sound-only lessons at 128 kbit/s (16 000 bytes a second), a minute long.
const QByteArray kPodcastM4a = QByteArray::fromHex("0123456789abcdef00000004");
const QByteArray kPodcastMp3 = QByteArray::fromHex("0123456789abcdef00000005");
constexpr int kPodcastSeconds = 60;
// Pauses of the downloader in these tests (3 s in the program).
constexpr int kTestRetryPauseMs = 100;

QJsonObject throttle(int rate)
{
    return QJsonObject{{"host", "dl*"}, {"action", "throttle"}, {"rate", rate}, {"count", 0}};
}

class Pictures : public QObject
{
public:
    explicit Pictures(Engine *decoder)
    {
        vltest::takePictures(decoder, this, [this, decoder](AVFrame *frame) {
            if (count++ == 0)
                presentAtFirst = decoder->downloader()->bytesPresent();
            av_frame_free(&frame);
        });
    }
    int count = 0;
    qint64 presentAtFirst = -1; // bytes on disk when the first picture came
};
} // namespace

class TestStream : public QObject
{
    Q_OBJECT
    vltest::RefServer m_server;
    QString m_course;
    QByteArray m_whole, m_indexAtEnd;
    QMap<QByteArray, QByteArray> m_podcasts;

    static QString name(const QByteArray &mid) { return QString::fromLatin1(mid.toHex()) + QStringLiteral(".velt"); }

    PlayRequest request(const QString &folder, const QByteArray &mid, qint64 size) const
    {
        PlayRequest r;
        r.job = kJob;
        r.path = QDir(folder).filePath(name(mid));
        r.urlPath = QLatin1Char('.') + downloadDomain() + QLatin1Char('/') + QString::fromLatin1(kLid.toHex()) + QLatin1Char('/')
                    + kAccess + QLatin1Char('/') + QString::fromLatin1(kCid.toHex()) + QLatin1Char('/') + name(mid);
        r.size = size;
        return r;
    }

    // The lesson requests the servers saw, as their queries.
    QStringList lessonQueries(const QByteArray &mid)
    {
        QStringList out;
        for (const QJsonValue &v : m_server.requests()) {
            const QJsonObject o = v.toObject();
            if (o.value(QStringLiteral("host")).toString().startsWith(QLatin1String("dl"))
                && o.value(QStringLiteral("path")).toString().endsWith(name(mid)))
                out << o.value(QStringLiteral("query")).toString();
        }
        return out;
    }

    QByteArray onDisk(const QString &folder, const QByteArray &mid) const
    {
        QFile f(QDir(folder).filePath(name(mid)));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private slots:
    void initTestCase()
    {
        if (!vltest::RefServer::available())
            QSKIP("needs the test network namespace with the reference server (run scripts/test.sh)");
        if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
            QSKIP("needs the PulseAudio null sink of the test session (run scripts/test.sh)");
        QCOMPARE(openDatabase(), int(DbOk));
        Config::instance()->load();
        Config::instance()->set(QStringLiteral("pcache"), 1);
        vltest::MediaSpec spec{QStringLiteral("stream.mp4"), 8, QStringLiteral("640x360"), true, 30, QStringLiteral("3M")};
        const QString whole = vltest::makeMedia(spec);
        spec.name = QStringLiteral("stream-index-at-end.mp4");
        spec.faststart = false;
        const QString indexAtEnd = vltest::makeMedia(spec);
        QVERIFY(!whole.isEmpty() && !indexAtEnd.isEmpty());
        const QStringList tone{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                               QStringLiteral("sine=frequency=440:sample_rate=44100:duration=%1").arg(kPodcastSeconds),
                               QStringLiteral("-ac"), QStringLiteral("2"), QStringLiteral("-b:a"), QStringLiteral("128k")};
        const QString m4a = vltest::makeMediaWith(QStringLiteral("podcast.m4a"),
                                                  QStringList(tone) << QStringLiteral("-c:a") << QStringLiteral("aac")
                                                                    << QStringLiteral("-movflags") << QStringLiteral("+faststart")
                                                                    << QStringLiteral("-f") << QStringLiteral("mp4"));
        const QString mp3 = vltest::makeMediaWith(QStringLiteral("podcast.mp3"),
                                                  QStringList(tone) << QStringLiteral("-c:a") << QStringLiteral("libmp3lame")
                                                                    << QStringLiteral("-f") << QStringLiteral("mp3"));
        QVERIFY(!m4a.isEmpty() && !mp3.isEmpty());
        for (const auto &[mid, path] : {std::make_pair(kPodcastM4a, m4a), std::make_pair(kPodcastMp3, mp3)}) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            m_podcasts.insert(mid, f.readAll());
        }
        QFile a(whole), b(indexAtEnd);
        QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
        m_whole = a.readAll();
        m_indexAtEnd = b.readAll();

        const QString content = vltest::scratchDir(QStringLiteral("content"));
        QJsonArray data;
        for (const QByteArray &mid : {kWhole, kShort, kIndexAtEnd, kEmpty})
            data.append(QJsonObject{{"type", "vid"}, {"_id", QString::fromLatin1(mid.toHex())}, {"name", "Lesson"}, {"stat", 1},
                                    {"size", QJsonArray{m_whole.size(), 0}}});
        for (const QByteArray &mid : {kPodcastM4a, kPodcastMp3})
            data.append(QJsonObject{{"type", "vid"}, {"_id", QString::fromLatin1(mid.toHex())}, {"name", "Podcast"}, {"stat", 1},
                                    {"size", QJsonArray{m_podcasts.value(mid).size(), 0}}});
        const QJsonObject course{{"lid", QString::fromLatin1(kLid.toHex())}, {"cid", QString::fromLatin1(kCid.toHex())},
                                 {"access", kAccess}, {"stamp", 1}, {"refresh_status", 0},
                                 {"info", QJsonObject{{"name", "Streaming"}, {"access", kAccess}}}, {"data", data}};
        QVERIFY(vltest::RefServer::writeCourse(content, QStringLiteral("stream"), course,
                                               {{name(kWhole), m_whole},
                                                {name(kShort), m_whole.left(m_whole.size() * 6 / 10)},
                                                {name(kEmpty), QByteArray()},
                                                {name(kIndexAtEnd), m_indexAtEnd},
                                                {name(kPodcastM4a), m_podcasts.value(kPodcastM4a)},
                                                {name(kPodcastMp3), m_podcasts.value(kPodcastMp3)}}));
        QVERIFY2(m_server.start(content), qPrintable(m_server.errorString()));
        m_course = vltest::scratchDir(QStringLiteral("course"));
    }

    void init()
    {
        QVERIFY(m_server.reset());
        for (const QByteArray &mid : {kWhole, kShort, kIndexAtEnd, kEmpty, kPodcastM4a, kPodcastMp3})
            QFile::remove(QDir(m_course).filePath(name(mid)));
    }

    // The server's copy holds 60 % of what the course declares, or nothing: the lesson plays
    // what it has, the clean short answer shows no error, and the lesson stops with the
    // catalogue's "not fully uploaded" as soon as the player has nothing left to play: the
    // answer stated its length, so it is not asked for again (and nobody waits for it).
    void shortServerCopy_data()
    {
        QTest::addColumn<QByteArray>("mid");
        QTest::addColumn<int>("present"); // bytes of the lesson on the server
        QTest::newRow("60 %") << kShort << int(m_whole.size() * 6 / 10);
        QTest::newRow("empty") << kEmpty << 0;
    }

    void shortServerCopy()
    {
        QFETCH(QByteArray, mid);
        QFETCH(int, present);
        const vltest::FastEngine fast;
        Engine decoder(Config::instance(), fast.seams());
        decoder.start();
        decoder.downloader()->setRetryPause(kTestRetryPauseMs);
        decoder.setVideoSize(QSize(160, 90));
        Pictures pictures(&decoder);
        vltest::QueuedSpy loading(&decoder, &Engine::Loading), playing(&decoder, &Engine::Playing),
            stopped(&decoder, &Engine::Stopped), errors(&decoder, &Engine::Error);
        decoder.play(request(m_course, mid, m_whole.size()));
        QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, kPlayTimeoutMs);

        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.first().at(0).toInt(), int(Error::LessonIncomplete));
        if (present > 0) {
            QVERIFY(pictures.count > 30);
            QVERIFY2(playing.last().at(0).toInt() >= 3, qPrintable(QString::number(playing.last().at(0).toInt())));
        } else {
            QCOMPARE(pictures.count, 0);
        }
        for (const auto &args : loading)
            QVERIFY2(args.at(1).toString().isEmpty(), qPrintable(args.at(1).toString()));
        QCOMPARE(onDisk(m_course, mid), m_whole.left(present));
        QCOMPARE(lessonQueries(mid), QStringList({QStringLiteral("bytes=0&r=0&f=3&v=24")}));
    }

    // While a streaming lesson is paused, the download goes on and what it brings becomes
    // playable: the limit grows and a seek into the new part is taken.
    void pausedStreamingGrows()
    {
        QVERIFY(m_server.setFaults({throttle(400000)}));
        Engine decoder(Config::instance());
        decoder.start();
        decoder.setVideoSize(QSize(160, 90));
        Pictures pictures(&decoder);
        vltest::QueuedSpy playing(&decoder, &Engine::Playing), downloading(&decoder, &Engine::Downloading),
            stopped(&decoder, &Engine::Stopped), errors(&decoder, &Engine::Error);
        decoder.play(request(m_course, kWhole, m_whole.size()));
        QTRY_VERIFY_WITH_TIMEOUT(pictures.count >= 3, kPlayTimeoutMs);
        QCOMPARE(decoder.setPlaying(0), false);
        QTest::qWait(500); // the queue fills and the decoder waits on it
        const int atPause = decoder.playableLimit();
        QVERIFY(atPause < decoder.duration());
        QTRY_VERIFY_WITH_TIMEOUT(decoder.playableLimit() >= atPause + 2, kPlayTimeoutMs);
        // The report is queued to this thread; the limit itself is read as it is now.
        QTRY_COMPARE_WITH_TIMEOUT(downloading.last().at(0).toInt(), decoder.playableLimit(), kPlayTimeoutMs);
        QCOMPARE(stopped.count(), 0);

        const int target = decoder.playableLimit();
        playing.clear();
        decoder.seek(target, SeekMode::Exact);
        QTRY_VERIFY_WITH_TIMEOUT(!playing.isEmpty(), kPlayTimeoutMs);
        QCOMPARE(playing.first().at(1).toBool(), true);
        QVERIFY2(qAbs(playing.first().at(0).toInt() - target) <= 1,
                 qPrintable(QStringLiteral("%1 for %2").arg(playing.first().at(0).toInt()).arg(target)));
        decoder.stop(false, false);
        QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, kPlayTimeoutMs);
        QCOMPARE(errors.count(), 0);
    }

    // A server that answers more than the course declares (broken or tampered) never makes
    // the lesson file longer than declared.
    void oversizedAnswer()
    {
        const qint64 declared = m_whole.size() * 7 / 10;
        const vltest::FastEngine fast;
        Engine decoder(Config::instance(), fast.seams());
        decoder.start();
        decoder.setVideoSize(QSize(160, 90));
        vltest::QueuedSpy stopped(&decoder, &Engine::Stopped);
        decoder.play(request(m_course, kWhole, declared));
        QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, kPlayTimeoutMs);
        QCOMPARE(onDisk(m_course, kWhole), m_whole.left(int(declared)));
        QCOMPARE(lessonQueries(kWhole).size(), 1);
    }

    // The disk fills while the lesson downloads: the write failure reports that write's own
    // file error number, not the 0 a later successful read leaves behind.
    void diskFillsWhileDownloading()
    {
        const QString mount = vltest::scratchDir(QStringLiteral("filling"));
        QCOMPARE(QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                                             QStringLiteral("size=%1").arg(m_whole.size() + 1048576),
                                                             QStringLiteral("tmpfs"), mount}),
                 0);
        auto unmount = qScopeGuard([&] { QProcess::execute(QStringLiteral("umount"), {mount}); });
        QVERIFY(m_server.setFaults({throttle(300000)}));
        Engine decoder(Config::instance());
        decoder.start();
        decoder.setVideoSize(QSize(160, 90));
        vltest::QueuedSpy stopped(&decoder, &Engine::Stopped), errors(&decoder, &Engine::Error);
        decoder.play(request(mount, kWhole, m_whole.size()));
        QTRY_VERIFY_WITH_TIMEOUT(decoder.downloader()->bytesPresent() > 200000, kPlayTimeoutMs);
        // Something else takes the rest of the volume.
        QFile filler(mount + QStringLiteral("/filler"));
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(65536, 'f');
        while (filler.write(block) > 0) {
        }
        filler.close();
        QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, kPlayTimeoutMs);
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.first().at(0).toInt(), int(Error::FileWrite));
        QCOMPARE(errors.first().at(1).toInt(), int(QFileDevice::ResourceError));
    }

    // A lesson whose index sits at the end of the file starts without waiting for the whole
    // file: the tail comes by one request of its own, and the file on disk is still written
    // from the start and completed as usual.
    void indexAtTheEnd()
    {
        QVERIFY(m_server.setFaults({throttle(1000000)}));
        const vltest::FastEngine fast;
        Engine decoder(Config::instance(), fast.seams());
        decoder.start();
        decoder.setVideoSize(QSize(160, 90));
        Pictures pictures(&decoder);
        vltest::QueuedSpy stopped(&decoder, &Engine::Stopped), errors(&decoder, &Engine::Error);
        decoder.play(request(m_course, kIndexAtEnd, m_indexAtEnd.size()));
        QTRY_VERIFY_WITH_TIMEOUT(pictures.count > 0, kPlayTimeoutMs);
        QVERIFY2(pictures.presentAtFirst < m_indexAtEnd.size() / 2,
                 qPrintable(QStringLiteral("%1 of %2 bytes").arg(pictures.presentAtFirst).arg(m_indexAtEnd.size())));
        QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, kPlayTimeoutMs);
        QCOMPARE(errors.count(), 0);
        QVERIFY(pictures.count > 100);
        QVERIFY(onDisk(m_course, kIndexAtEnd) == m_indexAtEnd);
        // The whole file from its start, and its tail, where the index is.
        QStringList queries = lessonQueries(kIndexAtEnd);
        QCOMPARE(queries.removeAll(QStringLiteral("bytes=0&r=0&f=3&v=24")), 1);
        QCOMPARE(queries.size(), 1);
        const qint64 tail = QUrlQuery(queries.first()).queryItemValue(QStringLiteral("bytes")).toLongLong();
        QVERIFY2(tail > m_indexAtEnd.size() / 2 && m_indexAtEnd.mid(int(tail) + 4, 4) == "moov", qPrintable(queries.first()));
    }

    // The tail is read as the file's end only when the answer proves it is the asked part: the
    // plain rest (above) or a 206 that names it. Anything else (here: the whole file, a part
    // 4 KiB earlier said to start where asked, a plain part of another length) is never read
    // as the end: the lesson waits for the whole file instead.
    void tailAnswers_data()
    {
        QTest::addColumn<QJsonObject>("rule");
        QTest::addColumn<bool>("used");
        const QJsonObject range{{"host", "dl*"}, {"action", "range"}, {"skip", 1}};
        auto with = [&](const QJsonObject &more) {
            QJsonObject o = range;
            for (auto it = more.begin(); it != more.end(); ++it)
                o.insert(it.key(), it.value());
            return o;
        };
        QTest::newRow("the asked part as a 206 that names it") << range << true;
        QTest::newRow("bytes= ignored: the whole file") << with({{"start", 0}, {"claim", "none"}}) << false;
        QTest::newRow("a part said to start where asked, but earlier") << with({{"shift", -4096}, {"claim", "asked"}}) << false;
        QTest::newRow("a plain part longer than the rest") << with({{"shift", -4096}, {"claim", "none"}}) << false;
    }
    void tailAnswers()
    {
        QFETCH(QJsonObject, rule);
        QFETCH(bool, used);
        QVERIFY(m_server.setFaults({rule, throttle(1000000)}));
        const vltest::FastEngine fast;
        Engine decoder(Config::instance(), fast.seams());
        decoder.start();
        decoder.downloader()->setRetryPause(kTestRetryPauseMs);
        decoder.setVideoSize(QSize(160, 90));
        Pictures pictures(&decoder);
        vltest::QueuedSpy stopped(&decoder, &Engine::Stopped), errors(&decoder, &Engine::Error);
        decoder.play(request(m_course, kIndexAtEnd, m_indexAtEnd.size()));
        QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, kPlayTimeoutMs);
        QCOMPARE(errors.count(), 0);
        QVERIFY(pictures.count > 100);
        QVERIFY2((pictures.presentAtFirst < m_indexAtEnd.size() / 2) == used,
                 qPrintable(QStringLiteral("%1 of %2 bytes").arg(pictures.presentAtFirst).arg(m_indexAtEnd.size())));
        QVERIFY(onDisk(m_course, kIndexAtEnd) == m_indexAtEnd);
        QCOMPARE(lessonQueries(kIndexAtEnd).size(), 2); // the file, and the tail once
    }

    // A sound-only lesson streamed over a link four times its bitrate: a buffering wait asks
    // for a few seconds of sound, not for `pcache` MiB (here the whole rest of the lesson), so
    // the first seconds play while most of the file is still to come.
    void podcastResumesAfterSeconds_data()
    {
        QTest::addColumn<QByteArray>("mid");
        QTest::newRow("m4a") << kPodcastM4a;
        QTest::newRow("mp3") << kPodcastMp3;
    }

    void podcastResumesAfterSeconds()
    {
        QFETCH(QByteArray, mid);
        const QByteArray file = m_podcasts.value(mid);
        QVERIFY(m_server.setFaults({throttle(4 * 16000)}));
        Engine decoder(Config::instance());
        decoder.start();
        std::atomic<qint64> presentAtThree{-1}; // bytes on disk when play reached its third second
        connect(&decoder, &Engine::Playing, &decoder, [&](int second, bool) {
            if (second >= 3 && presentAtThree.load() < 0)
                presentAtThree = decoder.downloader()->bytesPresent();
        }, Qt::DirectConnection);
        vltest::QueuedSpy stopped(&decoder, &Engine::Stopped), errors(&decoder, &Engine::Error);
        decoder.play(request(m_course, mid, file.size()));
        QTRY_VERIFY_WITH_TIMEOUT(presentAtThree.load() >= 0, kPlayTimeoutMs);
        decoder.stop(false, false);
        QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, kPlayTimeoutMs);
        QCOMPARE(errors.count(), 0);
        QVERIFY2(presentAtThree.load() < file.size() / 2,
                 qPrintable(QStringLiteral("%1 of %2 bytes").arg(presentAtThree.load()).arg(file.size())));
    }
};

VL_TEST_MAIN(TestStream)
#include "tst_stream.moc"
