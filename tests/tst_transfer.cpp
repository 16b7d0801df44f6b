// The two ways a lesson file is fetched, side by side on the same answers of the reference
// lesson servers: the player's streaming download and the night queue's transfer. One table
// pins where they differ on purpose (query order, scheme and server rotation, the status that
// starts the file again and the format it asks then, what a refusal is, a short copy) and
// where they agree (resume by offset, the proof an answer starts where asked, the size limit).
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QUrlQuery>

#include <chrono>

#include "core/database.h"
#include "core/errors.h"
#include "core/sdownloader.h"
#include "core/urls.h"
#include "player/downloader.h"
#include "tests/support/queuecourse.h"
#include "tests/support/refserver.h"
#include "tests/support/testenv.h"

using namespace std::chrono_literals;

namespace {
// Long enough for a few retries and a restart of a small lesson.
constexpr int kTransferTimeoutMs = 30000;
// Both pauses before asking again, shortened alike for these tests.
constexpr int kPauseMs = 200;
// Requests after which a transfer that would ask for ever is stopped.
constexpr int kEndlessAfter = 3;
constexpr int kLesson = 0;
constexpr qint64 kPresent = 4000;

QJsonObject rule(std::initializer_list<QPair<QString, QJsonValue>> members)
{
    QJsonObject o;
    for (const auto &m : members)
        o.insert(m.first, m.second);
    return o;
}
} // namespace

class TestTransfer : public QObject
{
    Q_OBJECT
    vltest::RefServer m_server;
    vltest::QueueCourse m_course;

    QJsonArray lessonRequests()
    {
        QJsonArray out;
        for (const QJsonValue &v : m_server.requests()) {
            if (v.toObject().value(QStringLiteral("host")).toString().startsWith(QLatin1String("dl")))
                out.append(v);
        }
        return out;
    }

    static QStringList texts(const QJsonArray &requests)
    {
        QStringList out;
        for (const QJsonValue &v : requests) {
            const QJsonObject o = v.toObject();
            out << o.value(QStringLiteral("scheme")).toString() + QLatin1Char(' ')
                       + o.value(QStringLiteral("host")).toString().section(QLatin1Char('.'), 0, 0) + QLatin1Char(' ')
                       + o.value(QStringLiteral("query")).toString();
        }
        return out;
    }

    // With VELTORIN_WIRE_LOG set, every request of a row as the server saw it (request line,
    // headers, the pause before it in hundredths of a second) goes to that file, so two builds can
    // be compared byte for byte.
    static void logWire(const QJsonArray &requests)
    {
        const QString path = qEnvironmentVariable("VELTORIN_WIRE_LOG");
        if (path.isEmpty())
            return;
        QFile log(path);
        if (!log.open(QIODevice::Append))
            return;
        log.write(QByteArray("== ") + QTest::currentDataTag() + '\n');
        qint64 last = -1;
        for (const QJsonValue &v : requests) {
            const QJsonObject o = v.toObject();
            const qint64 time = qint64(o.value(QStringLiteral("time")).toDouble());
            const qint64 gap = last < 0 ? 0 : (time - last + 5) / 10;
            last = time;
            log.write(QStringLiteral("%1 %2://%3%4 [%5 cs] -> %6\n")
                          .arg(o.value(QStringLiteral("method")).toString(), o.value(QStringLiteral("scheme")).toString(),
                               o.value(QStringLiteral("host")).toString(), o.value(QStringLiteral("target")).toString())
                          .arg(gap)
                          .arg(o.value(QStringLiteral("status")).toInt())
                          .toUtf8());
            for (const QJsonValue &h : o.value(QStringLiteral("headers")).toArray())
                log.write("    " + h.toString().toUtf8() + '\n');
        }
    }

private slots:
    void initTestCase()
    {
        if (!vltest::RefServer::available())
            QSKIP("needs the test network namespace with the reference server (run scripts/test.sh)");
        QCOMPARE(openDatabase(), int(DbOk));
        m_course.addLesson(20000);
        const QString content = vltest::scratchDir(QStringLiteral("content"));
        QVERIFY(m_course.writeToServer(content, QStringLiteral("transfer")));
        QVERIFY2(m_server.start(content), qPrintable(m_server.errorString()));
        m_course.folder = vltest::scratchDir(QStringLiteral("course"));
    }

    void init()
    {
        QVERIFY(m_server.reset());
        QFile::remove(m_course.path(kLesson));
        QFile::remove(m_course.path(kLesson) + QStringLiteral(".synced"));
    }

    void policies_data()
    {
        QTest::addColumn<bool>("stream");       // the player's download, else the night queue's
        QTest::addColumn<QJsonArray>("faults");
        QTest::addColumn<qint64>("present");    // bytes on disk before
        QTest::addColumn<qint64>("extra");      // declared beyond the server's copy
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("end");           // the player's error code, or the queue's final status
        QTest::addColumn<bool>("whole");        // the file ends as the server's

        const QString p0 = QStringLiteral("bytes=0&r=0&f=3&v=24"), pn = QStringLiteral("bytes=4000&r=0&f=3&v=24");
        const QString q0 = QStringLiteral("r=0&f=3&v=24&bytes=0"), qn = QStringLiteral("r=0&f=3&v=24&bytes=4000");
        const QString qRestart = QStringLiteral("r=0&f=0&v=24&bytes=0");
        const int done = -1; // the queue's status for a transfer that ended without an error of its own

        QTest::newRow("stream: from byte 0") << true << QJsonArray() << qint64(0) << qint64(0) << QStringList{"http dl0 " + p0} << 0 << true;
        QTest::newRow("queue: from byte 0") << false << QJsonArray() << qint64(0) << qint64(0) << QStringList{"http dl0 " + q0} << done << true;
        QTest::newRow("stream: resumed") << true << QJsonArray() << kPresent << qint64(0) << QStringList{"http dl0 " + pn} << 0 << true;
        QTest::newRow("queue: resumed") << false << QJsonArray() << kPresent << qint64(0) << QStringList{"http dl0 " + qn} << done << true;

        const QJsonArray once500{rule({{"host", "dl*"}, {"status", 500}})};
        QTest::newRow("stream: 500 starts again from byte 0")
            << true << once500 << kPresent << qint64(0) << QStringList{"http dl0 " + pn, "http dl0 " + p0} << 0 << true;
        QTest::newRow("queue: 500 is a refusal")
            << false << once500 << kPresent << qint64(0) << QStringList{"http dl0 " + qn} << 500 << false;
        const QJsonArray once400{rule({{"host", "dl*"}, {"status", 400}})};
        QTest::newRow("stream: 400 is asked again")
            << true << once400 << kPresent << qint64(0) << QStringList{"http dl0 " + pn, "http dl0 bytes=4000&r=1&f=3&v=24"} << 0 << true;
        QTest::newRow("queue: 400 starts again from byte 0 with format 0")
            << false << once400 << kPresent << qint64(0) << QStringList{"http dl0 " + qn, "http dl0 " + qRestart} << done << true;

        const QJsonArray redirect{rule({{"host", "dl0.*"}, {"status", 302}})};
        QTest::newRow("stream: 302 names server 2")
            << true << redirect << kPresent << qint64(0) << QStringList{"http dl0 " + pn, "http dl2 " + pn} << 0 << true;
        QTest::newRow("queue: 302 names server 2")
            << false << redirect << kPresent << qint64(0) << QStringList{"http dl0 " + qn, "http dl2 " + qn} << done << true;

        const QJsonArray wholeFile{rule({{"host", "dl*"}, {"action", "range"}, {"start", 0}, {"claim", "none"}})};
        QTest::newRow("stream: bytes= ignored starts again")
            << true << wholeFile << kPresent << qint64(0) << QStringList{"http dl0 " + pn, "http dl0 " + p0} << 0 << true;
        QTest::newRow("queue: bytes= ignored starts again")
            << false << wholeFile << kPresent << qint64(0) << QStringList{"http dl0 " + qn, "http dl0 " + qRestart} << done << true;
        const QJsonArray elsewhere{rule({{"host", "dl*"}, {"action", "range"}, {"shift", 1000}})};
        QTest::newRow("stream: a part from elsewhere to byte 0 is asked again")
            << true << elsewhere << qint64(0) << qint64(0) << QStringList{"http dl0 " + p0, "http dl0 bytes=0&r=1&f=3&v=24"} << 0 << true;
        QTest::newRow("queue: a part from elsewhere to byte 0 is asked again")
            << false << elsewhere << qint64(0) << qint64(0) << QStringList{"http dl0 " + q0, "https dl0 r=1&f=3&v=24&bytes=0"} << done << true;

        const QJsonArray cuts{rule({{"host", "dl*"}, {"action", "cut"}, {"count", 3}})};
        QTest::newRow("stream: failures keep a scheme for three")
            << true << cuts << qint64(0) << qint64(0)
            << QStringList{"http dl0 " + p0, "http dl0 bytes=0&r=1&f=3&v=24", "http dl0 bytes=0&r=2&f=3&v=24", "https dl0 bytes=0&r=3&f=3&v=24"}
            << 0 << true;
        QTest::newRow("queue: failures switch the scheme each time")
            << false << cuts << qint64(0) << qint64(0)
            << QStringList{"http dl0 " + q0, "https dl0 r=1&f=3&v=24&bytes=0", "http dl0 r=2&f=3&v=24&bytes=0", "https dl0 r=3&f=3&v=24&bytes=0"}
            << done << true;
        const QJsonArray notFound{rule({{"host", "dl*"}, {"status", 404}, {"count", 6}})};
        QTest::newRow("stream: 404 is asked again, the seventh time of the next server")
            << true << notFound << qint64(0) << qint64(0)
            << QStringList{"http dl0 " + p0, "http dl0 bytes=0&r=1&f=3&v=24", "http dl0 bytes=0&r=2&f=3&v=24",
                           "https dl0 bytes=0&r=3&f=3&v=24", "https dl0 bytes=0&r=4&f=3&v=24", "https dl0 bytes=0&r=5&f=3&v=24",
                           "http dl1 bytes=0&r=6&f=3&v=24"}
            << 0 << true;
        QTest::newRow("queue: 404 is a refusal") << false << notFound << qint64(0) << qint64(0) << QStringList{"http dl0 " + q0} << 404 << false;
        const QJsonArray expired{rule({{"host", "dl*"}, {"status", 583}, {"count", 0}})};
        QTest::newRow("stream: 583 ends it") << true << expired << qint64(0) << qint64(0) << QStringList{"http dl0 " + p0} << 583 << false;
        QTest::newRow("queue: 583 ends it") << false << expired << qint64(0) << qint64(0) << QStringList{"http dl0 " + q0} << 583 << false;

        // The server's copy is shorter than declared: the player says so at once; the queue asks
        // again after its pause, for ever (stopped here after a few).
        QTest::newRow("stream: a short copy ends it") << true << QJsonArray() << qint64(0) << qint64(1000)
                                                     << QStringList{"http dl0 " + p0} << int(Error::LessonIncomplete) << false;
        QTest::newRow("queue: a short copy is asked again")
            << false << QJsonArray() << qint64(0) << qint64(1000)
            << QStringList{"http dl0 " + q0, "https dl0 r=1&f=3&v=24&bytes=20000", "http dl0 r=2&f=3&v=24&bytes=20000"} << done << false;
    }

    void policies()
    {
        QFETCH(bool, stream);
        QFETCH(QJsonArray, faults);
        QFETCH(qint64, present);
        QFETCH(qint64, extra);
        QFETCH(QStringList, expected);
        QFETCH(int, end);
        QFETCH(bool, whole);
        QVERIFY(m_course.placePart(kLesson, present));
        QVERIFY(m_server.setFaults(faults));
        const qint64 declared = m_course.bytes(kLesson).size() + extra;
        const bool endless = !stream && extra > 0;

        if (stream) {
            QFile file(m_course.path(kLesson));
            QVERIFY(file.open(QIODevice::ReadWrite | QIODevice::Unbuffered));
            Downloader downloader(&file);
            downloader.setRetryPause(kPauseMs);
            QTRY_COMPARE(downloader.serverCount(), 3); // the lookup's three lesson servers
            QVERIFY(!downloader.prepare(QLatin1Char('.') + downloadDomain() + m_course.urlPath(kLesson), declared));
            QTRY_VERIFY_WITH_TIMEOUT(!downloader.busy(), kTransferTimeoutMs);
            QCOMPARE(downloader.errorCode(), end);
            downloader.stopTransfer();
        } else {
            SDownloader worker{std::chrono::milliseconds(kPauseMs)};
            QSignalSpy reports(&worker, &SDownloader::report);
            worker.begin(1, QStringLiteral("http%1://dl%2.") + downloadDomain() + m_course.urlPath(kLesson), m_course.path(kLesson),
                         declared);
            if (endless) {
                QTRY_VERIFY_WITH_TIMEOUT(lessonRequests().size() >= kEndlessAfter, kTransferTimeoutMs);
                worker.stop(true);
            }
            QTRY_VERIFY_WITH_TIMEOUT(!reports.isEmpty() && reports.last().at(2).toInt() != 0, kTransferTimeoutMs);
            QCOMPARE(reports.last().at(2).toInt(), end);
            QVERIFY(!worker.busy());
        }
        const QJsonArray seen = lessonRequests();
        logWire(seen);
        // A transfer stopped while it asks for ever may have sent one more by then.
        QCOMPARE(endless ? texts(seen).mid(0, expected.size()) : texts(seen), expected);
        if (whole)
            QCOMPARE(m_course.onDisk(kLesson), m_course.bytes(kLesson));
        else
            QVERIFY(m_course.onDisk(kLesson).size() < declared);
    }

    // The player's fetch of a file's last part into memory, beside the download of the whole:
    // asked once, from where the index starts; a refusal or an answer that is not that part
    // gives it up (the whole file brings it), a network failure or a redirect asks again.
    void tail_data()
    {
        QTest::addColumn<QJsonObject>("rule"); // applied to the tail's first request
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<bool>("ready");
        const QString t0 = QStringLiteral("bytes=15000&r=0&f=3&v=24");
        QTest::newRow("the rest") << QJsonObject() << QStringList{"http dl0 " + t0} << true;
        QTest::newRow("404: asked again") << rule({{"status", 404}}) << QStringList{"http dl0 " + t0, "http dl0 bytes=15000&r=1&f=3&v=24"}
                                          << true;
        QTest::newRow("302: of server 2") << rule({{"status", 302}}) << QStringList{"http dl0 " + t0, "http dl2 " + t0} << true;
        QTest::newRow("500: given up") << rule({{"status", 500}}) << QStringList{"http dl0 " + t0} << false;
        QTest::newRow("the whole file: given up") << rule({{"action", "range"}, {"start", 0}, {"claim", "none"}})
                                                  << QStringList{"http dl0 " + t0} << false;
    }
    void tail()
    {
        QFETCH(QJsonObject, rule);
        QFETCH(QStringList, expected);
        QFETCH(bool, ready);
        // The whole file comes slowly, so the tail is asked while it runs.
        QJsonArray faults{QJsonObject{{"host", "dl*"}, {"action", "throttle"}, {"rate", 4000}, {"count", 0}}};
        if (!rule.isEmpty()) {
            rule.insert(QStringLiteral("host"), QStringLiteral("dl*"));
            rule.insert(QStringLiteral("skip"), 1);
            faults.prepend(rule);
        }
        QVERIFY(m_server.setFaults(faults));
        QFile file(m_course.path(kLesson));
        QVERIFY(file.open(QIODevice::ReadWrite | QIODevice::Unbuffered));
        Downloader downloader(&file);
        downloader.setRetryPause(kPauseMs);
        QTRY_COMPARE(downloader.serverCount(), 3);
        QVERIFY(!downloader.prepare(QLatin1Char('.') + downloadDomain() + m_course.urlPath(kLesson), m_course.bytes(kLesson).size()));
        QTRY_COMPARE(lessonRequests().size(), 1);
        downloader.fetchTail(15000);
        QTRY_VERIFY_WITH_TIMEOUT(downloader.tailState() != Downloader::TailFetching, kTransferTimeoutMs);
        QCOMPARE(downloader.tailState() == Downloader::TailReady, ready);
        if (ready) {
            QByteArray part(5000, '\0');
            QCOMPARE(downloader.readTail(15000, part.data(), part.size()), qint64(part.size()));
            QCOMPARE(part, m_course.bytes(kLesson).mid(15000));
        }
        downloader.stopTransfer();
        QJsonArray seen = lessonRequests();
        seen.removeFirst(); // the whole file's
        logWire(seen);
        QCOMPARE(texts(seen), expected);
    }
};

VL_TEST_MAIN(TestTransfer)
#include "tst_transfer.moc"