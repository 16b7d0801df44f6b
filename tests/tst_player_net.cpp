// The playback engine completing lesson files from the reference lesson servers inside the
// test network namespace: requests, retries, redirects, restarts, server errors, disk space.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkReply>
#include <QProcess>
#include <QScopeGuard>
#include <QStorageInfo>
#include <QUrlQuery>

#include <algorithm>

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
constexpr quint64 kJob = 0x2000;
// Enough for a lesson of a few seconds with a download and a few 3-second retry pauses.
constexpr int kPlayTimeoutMs = 60000;
const QByteArray kLid = QByteArray::fromHex("5f1e0a0b0c0d0e0f10111213");
const QByteArray kCid = QByteArray::fromHex("6a6b6c6d6e6f707172737475");
const QByteArray kMid = QByteArray::fromHex("0123456789abcdef01234567");
const QString kAccess = QStringLiteral("0123456789abcdef0123456789abcdef");
constexpr qint64 kMiB = 1048576;
// The downloader's pause between repeated failures in these tests (3 s in the program).
constexpr int kTestRetryPauseMs = 300;

// One lesson-server request as the server logged it.
struct Seen
{
    QString scheme, host;
    QUrlQuery query;
    qint64 time = 0; // ms, as the server logged it
    QString text() const { return scheme + QLatin1Char(' ') + host.section(QLatin1Char('.'), 0, 0) + QLatin1Char(' ') + query.toString(); }
};

QJsonObject rule(std::initializer_list<QPair<QString, QJsonValue>> members)
{
    QJsonObject o;
    for (const auto &m : members)
        o.insert(m.first, m.second);
    return o;
}

class PaintCounter : public QObject
{
public:
    explicit PaintCounter(Engine *decoder)
    {
        vltest::takePictures(decoder, this, [this](AVFrame *frame) {
            ++count;
            av_frame_free(&frame);
        });
    }
    int count = 0;
};
} // namespace

class TestPlayerNet : public QObject
{
    Q_OBJECT
    vltest::RefServer m_server;
    QString m_media, m_content, m_course;
    QByteArray m_lessonBytes;

    static QString base()
    {
        return QLatin1Char('.') + downloadDomain() + QLatin1Char('/') + QString::fromLatin1(kLid.toHex()) + QLatin1Char('/')
               + kAccess + QLatin1Char('/') + QString::fromLatin1(kCid.toHex()) + QLatin1Char('/');
    }
    QString lessonPath() const { return m_course + QLatin1Char('/') + QString::fromLatin1(kMid.toHex()) + QStringLiteral(".velt"); }

    // The requests that reached the numbered lesson servers, in order.
    QVector<Seen> lessonRequests()
    {
        QVector<Seen> out;
        for (const QJsonValue &v : m_server.requests()) {
            const QJsonObject o = v.toObject();
            if (!o.value(QStringLiteral("host")).toString().startsWith(QLatin1String("dl")))
                continue;
            out.push_back({o.value(QStringLiteral("scheme")).toString(), o.value(QStringLiteral("host")).toString(),
                           QUrlQuery(o.value(QStringLiteral("query")).toString()), qint64(o.value(QStringLiteral("time")).toDouble())});
        }
        return out;
    }

    bool placePart(qint64 bytes)
    {
        QFile f(lessonPath());
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(m_lessonBytes.left(int(bytes))) == bytes;
    }

    QByteArray lessonOnDisk() const
    {
        QFile f(lessonPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    PlayRequest request(const QString &folder) const
    {
        PlayRequest r;
        r.job = kJob;
        r.path = QDir(folder).filePath(QString::fromLatin1(kMid.toHex()) + QStringLiteral(".velt"));
        r.urlPath = base() + QString::fromLatin1(kMid.toHex()) + QStringLiteral(".velt");
        r.size = m_lessonBytes.size();
        return r;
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
        Config::instance()->set(QStringLiteral("pcache"), 1); // buffer in 1 MiB steps, so a 3 MB file takes several
        m_media = vltest::makeMedia({QStringLiteral("net.mp4"), 8, QStringLiteral("640x360"), true, 30, QStringLiteral("3M")});
        QVERIFY(!m_media.isEmpty());
        QFile f(m_media);
        QVERIFY(f.open(QIODevice::ReadOnly));
        m_lessonBytes = f.readAll();
        QVERIFY2(m_lessonBytes.size() > 2 * kMiB, qPrintable(QString::number(m_lessonBytes.size())));

        m_content = vltest::scratchDir(QStringLiteral("content"));
        const QJsonObject info{{QStringLiteral("name"), QStringLiteral("Engine course")}, {QStringLiteral("access"), kAccess}};
        const QJsonObject course{{QStringLiteral("lid"), QString::fromLatin1(kLid.toHex())},
                                 {QStringLiteral("cid"), QString::fromLatin1(kCid.toHex())},
                                 {QStringLiteral("access"), kAccess},
                                 {QStringLiteral("stamp"), 1},
                                 {QStringLiteral("refresh_status"), 0},
                                 {QStringLiteral("info"), info},
                                 {QStringLiteral("data"), QJsonArray{QJsonObject{
                                                              {QStringLiteral("type"), QStringLiteral("vid")},
                                                              {QStringLiteral("_id"), QString::fromLatin1(kMid.toHex())},
                                                              {QStringLiteral("name"), QStringLiteral("Lesson")},
                                                              {QStringLiteral("stat"), 1},
                                                              {QStringLiteral("size"), QJsonArray{m_lessonBytes.size(), 0}}}}},
                                 {QStringLiteral("exams"), QJsonObject()}};
        QVERIFY(vltest::RefServer::writeCourse(m_content, QStringLiteral("engine"), course,
                                               {{QString::fromLatin1(kMid.toHex()) + QStringLiteral(".velt"), m_lessonBytes}}));
        QVERIFY2(m_server.start(m_content), qPrintable(m_server.errorString()));
        m_course = vltest::scratchDir(QStringLiteral("course"));
    }

    void init()
    {
        QVERIFY(m_server.reset());
        QFile::remove(lessonPath());
    }

    void download_data()
    {
        QTest::addColumn<QJsonArray>("faults");
        QTest::addColumn<qint64>("present");     // bytes already on disk
        QTest::addColumn<QStringList>("first");  // the first lesson requests: scheme, server, query
        QTest::addColumn<int>("error");          // the Error code, 0 for none

        const QString q0 = QStringLiteral("bytes=0&r=0&f=3&v=24");
        const QJsonObject slow = rule({{"host", "dl*"}, {"action", "throttle"}, {"rate", 300000}, {"count", 0}}); // slower than playback: the reader waits
        QTest::newRow("empty file") << QJsonArray{slow} << qint64(0) << QStringList{"http dl0 " + q0} << 0;
        QTest::newRow("retries rotate scheme, then server")
            << QJsonArray{rule({{"host", "dl*"}, {"status", 404}, {"count", 6}})} << qint64(0)
            << QStringList{"http dl0 " + q0,
                           "http dl0 bytes=0&r=1&f=3&v=24",
                           "http dl0 bytes=0&r=2&f=3&v=24",
                           "https dl0 bytes=0&r=3&f=3&v=24",
                           "https dl0 bytes=0&r=4&f=3&v=24",
                           "https dl0 bytes=0&r=5&f=3&v=24",
                           "http dl1 bytes=0&r=6&f=3&v=24"}
            << 0;
        QTest::newRow("302 names server 2")
            << QJsonArray{rule({{"host", "dl0*"}, {"status", 302}, {"count", 1}})} << qint64(0)
            << QStringList{"http dl0 " + q0, "http dl2 " + q0} << 0;
        QTest::newRow("500 starts again from byte 0")
            << QJsonArray{rule({{"host", "dl*"}, {"status", 500}, {"count", 1}})} << qint64(1200000)
            << QStringList{"http dl0 bytes=1200000&r=0&f=3&v=24", "http dl0 " + q0} << 0;
        // The rest of the file from the asked offset continues it: a plain 200 as long as the
        // rest, or a 206 that names the asked bytes. Anything that does not prove it starts
        // there starts the file again from byte 0.
        const QStringList continued{"http dl0 bytes=1200000&r=0&f=3&v=24"};
        QTest::newRow("the rest as a plain 200: continued") << QJsonArray{} << qint64(1200000) << continued << 0;
        QTest::newRow("the asked part as a 206 that names it: continued")
            << QJsonArray{rule({{"host", "dl*"}, {"action", "range"}})} << qint64(1200000) << continued << 0;
        const QStringList again{"http dl0 bytes=1200000&r=0&f=3&v=24", "http dl0 " + q0};
        QTest::newRow("bytes= ignored: starts again from byte 0")
            << QJsonArray{rule({{"host", "dl*"}, {"action", "range"}, {"start", 0}, {"claim", "none"}})} << qint64(1200000) << again << 0;
        QTest::newRow("a part said to start where asked, but earlier: starts again from byte 0")
            << QJsonArray{rule({{"host", "dl*"}, {"action", "range"}, {"shift", -4096}, {"claim", "asked"}})} << qint64(1200000) << again
            << 0;
        QTest::newRow("a part from another offset, named: starts again from byte 0")
            << QJsonArray{rule({{"host", "dl*"}, {"action", "range"}, {"shift", 4096}})} << qint64(1200000) << again << 0;
        QTest::newRow("a plain 200 longer than the rest: starts again from byte 0")
            << QJsonArray{rule({{"host", "dl*"}, {"action", "range"}, {"shift", -4096}, {"claim", "none"}})} << qint64(1200000) << again
            << 0;
        QTest::newRow("a part from elsewhere to a request from byte 0: asked again")
            << QJsonArray{rule({{"host", "dl*"}, {"action", "range"}, {"shift", 4096}})} << qint64(0)
            << QStringList{"http dl0 " + q0, "http dl0 bytes=0&r=1&f=3&v=24"} << 0;
        QTest::newRow("583 ends playback with its code")
            << QJsonArray{rule({{"host", "dl*"}, {"status", 583}, {"count", 0}})} << qint64(0)
            << QStringList{"http dl0 " + q0} << 583;
    }

    // An incomplete file is completed from the lesson servers while it plays; the requests
    // follow the retry, redirect and restart rules, and the result is the server's file.
    void download()
    {
        QFETCH(QJsonArray, faults);
        QFETCH(qint64, present);
        QFETCH(QStringList, first);
        QFETCH(int, error);
        QVERIFY(placePart(present));
        QVERIFY(m_server.setFaults(faults));

        // A download slower than playback is timed against it (the reader waits, the pictures'
        // clock with it): that one plays on the real engine, the others on the fast one.
        const bool throttled = !faults.isEmpty() && faults.first().toObject().value(QStringLiteral("action")) == QLatin1String("throttle");
        const vltest::FastEngine fast;
        Engine decoder(Config::instance(), throttled ? EngineSeams() : fast.seams());
        decoder.start();
                decoder.setVideoSize(QSize(320, 180));
        // The lesson servers are counted by an address lookup at start (three in the namespace).
        QTRY_COMPARE(decoder.downloader()->serverCount(), 3);
        PaintCounter pictures(&decoder);
        vltest::QueuedSpy loading(&decoder, &Engine::Loading), downloading(&decoder, &Engine::Downloading),
            started(&decoder, &Engine::Started), stopped(&decoder, &Engine::Stopped), errors(&decoder, &Engine::Error);
        decoder.play(request(m_course));
        QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, kPlayTimeoutMs);

        QStringList seen;
        for (const Seen &s : lessonRequests())
            seen << s.text();
        QVERIFY2(seen.mid(0, first.size()) == first, qPrintable(seen.join(QLatin1String(" | "))));
        // A file continued from what was present is never fetched from byte 0 as well.
        if (present > 0 && !first.join(QLatin1Char(' ')).contains(QLatin1String("bytes=0&")))
            QVERIFY2(std::none_of(seen.begin(), seen.end(), [](const QString &s) { return s.contains(QLatin1String("bytes=0&")); }),
                     qPrintable(seen.join(QLatin1String(" | "))));

        if (error) {
            QCOMPARE(errors.count(), 1);
            QCOMPARE(errors.first().at(0).toInt(), error);
            QCOMPARE(started.count(), 0);
            return;
        }
        QCOMPARE(errors.count(), 0);
        QCOMPARE(started.count(), 1);
        QVERIFY(pictures.count > 10);
        QVERIFY(lessonOnDisk() == m_lessonBytes);
        // The wait for data was shown, and the playable part grew to the whole lesson.
        QVERIFY(!loading.isEmpty());
        QCOMPARE(loading.last().at(0).toDouble(), 1.0);
        QList<int> limits;
        for (const auto &args : downloading)
            limits << args.at(0).toInt();
        QVERIFY(!limits.isEmpty());
        QVERIFY(std::is_sorted(limits.begin(), limits.end()));
        QCOMPARE(limits.last(), decoder.duration());
        if (present == 0 && faults.first().toObject().value(QStringLiteral("action")) == QLatin1String("throttle")) {
            // Fractions of one wait rise, and the limit grew in steps while the lesson played.
            QList<double> fractions;
            for (const auto &args : loading)
                fractions << args.at(0).toDouble();
            QVERIFY2(std::any_of(fractions.begin(), fractions.end(), [](double f) { return f > 0 && f < 1; }),
                     qPrintable(QString::number(fractions.size())));
            QVERIFY2(limits.size() >= 2, qPrintable(QString::number(limits.size())));
            // Each wait for data holds the pictures' clock too: none is given up as late
            // afterwards (8 s at 30 pictures a second).
            QCOMPARE(pictures.count, 240);
        }
    }

    // A server stuck on 500: the first one starts the file again at once, the next ones each
    // after the pause, and after a bounded number the lesson ends with the network error.
    void serverStuckOn500()
    {
        QVERIFY(placePart(1200000));
        QVERIFY(m_server.setFaults({rule({{"host", "dl*"}, {"status", 500}, {"count", 0}})}));
        Engine decoder(Config::instance());
        decoder.start();
        decoder.downloader()->setRetryPause(kTestRetryPauseMs);
        vltest::QueuedSpy started(&decoder, &Engine::Started), stopped(&decoder, &Engine::Stopped),
            errors(&decoder, &Engine::Error);
        decoder.play(request(m_course));
        QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, kPlayTimeoutMs);
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.first().at(0).toInt(), int(Error::Network));
        QCOMPARE(errors.first().at(1).toInt(), int(QNetworkReply::InternalServerError));
        QCOMPARE(started.count(), 0);
        const QVector<Seen> seen = lessonRequests();
        QCOMPARE(seen.size(), Downloader::kMaxServerErrors + 1);
        QCOMPARE(seen.first().query.queryItemValue(QStringLiteral("bytes")), QStringLiteral("1200000"));
        for (int i = 1; i < seen.size(); ++i) {
            QCOMPARE(seen.at(i).query.queryItemValue(QStringLiteral("bytes")), QStringLiteral("0"));
            if (i >= 2)
                QVERIFY2(seen.at(i).time - seen.at(i - 1).time >= kTestRetryPauseMs - 50,
                         qPrintable(QStringLiteral("request %1 after %2 ms").arg(i).arg(seen.at(i).time - seen.at(i - 1).time)));
        }
        QVERIFY(lessonOnDisk().isEmpty());
    }

    // A download error shows in the loading view's text while the engine keeps retrying.
    void retryShowsErrorText()
    {
        QVERIFY(m_server.setFaults({rule({{"host", "dl*"}, {"status", 404}, {"count", 0}})}));
        Engine decoder(Config::instance());
        decoder.start();
                vltest::QueuedSpy loading(&decoder, &Engine::Loading), stopped(&decoder, &Engine::Stopped),
            errors(&decoder, &Engine::Error);
        decoder.play(request(m_course));
        QTRY_VERIFY_WITH_TIMEOUT(std::any_of(loading.begin(), loading.end(),
                                             [](const QList<QVariant> &a) { return !a.at(1).toString().isEmpty(); }),
                                 kPlayTimeoutMs);
        QString text;
        for (const auto &a : loading)
            if (!a.at(1).toString().isEmpty())
                text = a.at(1).toString();
        QCOMPARE(text, QStringLiteral("Error %1 while downloading from http://dl0").arg(int(QNetworkReply::ContentNotFoundError)));
        decoder.stop(false, false);
        QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, kPlayTimeoutMs);
        QCOMPARE(errors.count(), 0);
    }

    // While the data trickles in: a seek beyond the downloaded part is ignored, and stopping
    // during the wait for data ends the lesson without an error.
    void slowDownload()
    {
        QVERIFY(placePart(m_lessonBytes.size() / 3));
        QVERIFY(m_server.setFaults({rule({{"host", "dl*"}, {"action", "throttle"}, {"rate", 40000}, {"count", 0}})}));
        Engine decoder(Config::instance());
        decoder.start();
                PaintCounter pictures(&decoder);
        vltest::QueuedSpy loading(&decoder, &Engine::Loading), started(&decoder, &Engine::Started),
            playing(&decoder, &Engine::Playing), stopped(&decoder, &Engine::Stopped), errors(&decoder, &Engine::Error);
        decoder.play(request(m_course));
        QTRY_VERIFY_WITH_TIMEOUT(!playing.isEmpty(), kPlayTimeoutMs);
        QVERIFY(decoder.playableLimit() >= 0);
        QVERIFY(decoder.playableLimit() < decoder.duration());
        decoder.seek(decoder.duration() - 1, SeekMode::Exact);
        // The reader catches up with the download and waits, showing its progress.
        QTRY_VERIFY_WITH_TIMEOUT(std::any_of(loading.begin(), loading.end(),
                                             [](const QList<QVariant> &a) { return a.at(0).toDouble() < 1.0; }),
                                 kPlayTimeoutMs);
        for (const auto &a : playing)
            QCOMPARE(a.at(1).toBool(), false); // the seek never happened
        decoder.stop(false, false);
        QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, kPlayTimeoutMs);
        QCOMPARE(errors.count(), 0);
        QTRY_COMPARE(decoder.pendingJobs(), 0);
        QVERIFY(!decoder.downloader()->busy());
    }

    // Not enough room on the disk for the rest of the lesson: error 14 with the shortfall in
    // whole MiB and the volume's root, before any request.
    void diskTooSmall()
    {
        const QString mount = vltest::scratchDir(QStringLiteral("smalldisk"));
        QCOMPARE(QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                                             QStringLiteral("size=1m"), QStringLiteral("tmpfs"), mount}),
                 0);
        auto unmount = qScopeGuard([&] { QProcess::execute(QStringLiteral("umount"), {mount}); });
        const qint64 available = QStorageInfo(mount).bytesAvailable();

        Engine decoder(Config::instance());
        decoder.start();
                vltest::QueuedSpy stopped(&decoder, &Engine::Stopped), errors(&decoder, &Engine::Error);
        decoder.play(request(mount));
        QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, kPlayTimeoutMs);
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.first().at(0).toInt(), 14);
        QCOMPARE(errors.first().at(1).toInt(), int((m_lessonBytes.size() - available) / kMiB));
        QCOMPARE(errors.first().at(2).toString(), QStorageInfo(mount).rootPath() + QChar(0x200E));
        QVERIFY(lessonRequests().isEmpty());
        QTRY_COMPARE(decoder.pendingJobs(), 0);
        QVERIFY(!QFile::exists(request(mount).path)); // no empty lesson file is left behind
    }
};

VL_TEST_MAIN(TestPlayerNet)
#include "tst_player_net.moc"
