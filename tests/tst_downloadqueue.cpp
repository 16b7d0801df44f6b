// The night download queue against the reference lesson servers in the test namespace: the
// window's edges crossed on a clock of the test's own, the lesson URL and its query, server
// choice, retries, restarts, refusals, suspension for playback, and the faults it must not have.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QUrlQuery>

#include "core/courselibrary.h"
#include "core/database.h"
#include "core/downloadqueue.h"
#include "core/lessonanswer.h"
#include "core/nightwindow.h"
#include "core/prefetch.h"
#include "core/course.h"
#include "tests/support/schedulerclock.h"
#include "tests/support/queuecourse.h"
#include "tests/support/refserver.h"
#include "tests/support/testenv.h"

using namespace std::chrono_literals;

namespace {
// Long enough for a few hundred kilobytes, a few retries and a restart.
constexpr int kTransferTimeoutMs = 30000;
// The worker's pause before a retry, shortened for these tests.
constexpr auto kRetryWait = 300ms;
// A rate at which the 300 kB lesson takes a few seconds: long enough to act while it runs.
constexpr int kSlowRate = 60000;
// Where lesson 4 holds an aligned page of zeros, as real media can.
constexpr int kZeroPageAt = 8192;
constexpr int kPage = 4096;

struct Seen
{
    QString scheme, host, path;
    QUrlQuery query;
    qint64 time = 0;
    QString text() const
    {
        return scheme + QLatin1Char(' ') + host.section(QLatin1Char('.'), 0, 0) + QLatin1Char(' ') + query.toString();
    }
};

QJsonObject rule(std::initializer_list<QPair<QString, QJsonValue>> members)
{
    QJsonObject o;
    for (const auto &m : members)
        o.insert(m.first, m.second);
    return o;
}

QDateTime at(const QString &time, int day = 1)
{
    return QDateTime(QDate(2026, 3, day), QTime::fromString(time, QStringLiteral("HH:mm:ss.zzz")), Qt::UTC);
}

int downloadRows()
{
    QSqlQuery q(QStringLiteral("SELECT COUNT(*) FROM downloads"));
    return q.next() ? q.value(0).toInt() : -1;
}
} // namespace

class TestDownloadQueue : public QObject
{
    Q_OBJECT
    vltest::RefServer m_server;
    vltest::QueueCourse m_course;

    // The queue with its clock at start; the clock stays owned by the queue.
    std::unique_ptr<DownloadQueue> makeQueue(const QDateTime &start, vltest::ManualSchedulerClock **clock)
    {
        auto owned = std::make_unique<vltest::ManualSchedulerClock>(start);
        *clock = owned.get();
        return std::make_unique<DownloadQueue>(std::move(owned), kRetryWait);
    }

    bool add(DownloadQueue &q, int lesson, bool low = false, qint64 size = -1)
    {
        const QByteArray &bytes = m_course.bytes(lesson, low);
        return q.addEntry(m_course.lid, m_course.cid, m_course.lessons.at(lesson).mid, low,
                          size < 0 ? bytes.size() : size, QStringLiteral("Lesson %1").arg(lesson));
    }

    QVector<Seen> lessonRequests()
    {
        QVector<Seen> out;
        for (const QJsonValue &v : m_server.requests()) {
            const QJsonObject o = v.toObject();
            if (!o.value(QStringLiteral("host")).toString().startsWith(QLatin1String("dl")))
                continue;
            out.push_back({o.value(QStringLiteral("scheme")).toString(), o.value(QStringLiteral("host")).toString(),
                           o.value(QStringLiteral("path")).toString(), QUrlQuery(o.value(QStringLiteral("query")).toString()),
                           qint64(o.value(QStringLiteral("time")).toDouble())});
        }
        return out;
    }

    QStringList lessonRequestTexts()
    {
        QStringList out;
        for (const Seen &s : lessonRequests())
            out << s.text();
        return out;
    }

    qint64 fileLength(int lesson) const { return QFileInfo(m_course.path(lesson)).size(); }

private slots:
    void initTestCase()
    {
        if (!vltest::RefServer::available())
            QSKIP("needs the test network namespace with the reference server (run scripts/test.sh)");
        QCOMPARE(openDatabase(), int(DbOk));
        m_course.addLesson(10000, 6000); // 0: the 40 % case, with a low-complexity file
        m_course.addLesson(300000);      // 1
        m_course.addLesson(200000);      // 2
        m_course.addLesson(50000);       // 3
        m_course.addLesson(300000);      // 4: holds a page of zeros of its own, early on
        m_course.lessons[4].bytes.replace(kZeroPageAt, kPage, QByteArray(kPage, '\0'));
        const QString content = vltest::scratchDir(QStringLiteral("content"));
        QVERIFY(m_course.writeToServer(content, QStringLiteral("queue")));
        QVERIFY2(m_server.start(content), qPrintable(m_server.errorString()));
        m_course.folder = vltest::scratchDir(QStringLiteral("course"));
        QVERIFY(m_course.storeRow());
    }

    void init()
    {
        QVERIFY(m_server.reset());
        QSqlQuery().exec(QStringLiteral("DELETE FROM downloads"));
        m_course.folder = vltest::scratchDir(QStringLiteral("course"));
    }

    // The window's arithmetic: open strictly between the edges, a look again one second after
    // the next edge.
    void window_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("till");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<bool>("open");
        QTest::addColumn<qint64>("recheckMs");
        QTest::newRow("1-5 at 00:30") << 1 << 5 << at("00:30:00.000") << false << qint64(30 * 60000 + 1000);
        QTest::newRow("1-5 at 01:00:00.000 is closed") << 1 << 5 << at("01:00:00.000") << false << qint64(1000);
        QTest::newRow("1-5 a moment later") << 1 << 5 << at("01:00:00.001") << true << qint64(4 * 3600000 - 1 + 1000);
        QTest::newRow("1-5 at 05:00 closes till tomorrow") << 1 << 5 << at("05:00:00.000") << false << qint64(20 * 3600000 + 1000);
        QTest::newRow("23-24 at 23:59:59") << 23 << 24 << at("23:59:59.000") << true << qint64(2000);
        QTest::newRow("23-24 at 00:00:01") << 23 << 24 << at("00:00:01.000", 2) << false << qint64(23 * 3600000 - 1000 + 1000);
        QTest::newRow("0-24 at noon") << 0 << 24 << at("12:00:00.000") << true << qint64(12 * 3600000 + 1000);
    }
    void window()
    {
        QFETCH(int, from);
        QFETCH(int, till);
        QFETCH(QDateTime, now);
        QFETCH(bool, open);
        QFETCH(qint64, recheckMs);
        const WindowState state = evaluateWindow(from, till, now);
        QCOMPARE(state.open, open);
        QCOMPARE(state.recheckMs, recheckMs);
    }

    // Crossing the window's edges on the queue's clock starts and stops the transfer.
    void edges_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("till");
        QTest::addColumn<QDateTime>("start");
        QTest::addColumn<bool>("openAtStart");
        QTest::addColumn<QDateTime>("recheck");
        QTest::newRow("1-5 at 00:30, starts at 01:00:01") << 1 << 5 << at("00:30:00.000") << false << at("01:00:01.000");
        QTest::newRow("23-24 at 23:59:59, stops at 00:00:01") << 23 << 24 << at("23:59:59.000") << true << at("00:00:01.000", 2);
        QTest::newRow("1-5 at exactly 01:00:00.000, starts a second later")
            << 1 << 5 << at("01:00:00.000") << false << at("01:00:01.000");
    }
    void edges()
    {
        QFETCH(int, from);
        QFETCH(int, till);
        QFETCH(QDateTime, start);
        QFETCH(bool, openAtStart);
        QFETCH(QDateTime, recheck);
        QVERIFY(m_server.setFaults({rule({{"host", "dl*"}, {"action", "throttle"}, {"rate", kSlowRate}, {"count", 0}})}));
        vltest::ManualSchedulerClock *clock;
        auto queue = makeQueue(start, &clock);
        QVERIFY(add(*queue, 1));
        queue->setWindow(from, till);
        QCOMPARE(queue->windowOpen(), openAtStart);
        QCOMPARE(clock->deadline(), recheck);
        if (openAtStart) {
            QTRY_COMPARE_WITH_TIMEOUT(lessonRequests().size(), 1, kTransferTimeoutMs);
            QTRY_VERIFY(fileLength(1) > 0);
        } else {
            QVERIFY(!queue->busy());
            QTest::qWait(200);
            QVERIFY(lessonRequests().isEmpty());
        }
        clock->advance(clock->now().msecsTo(recheck) - 1);
        QCOMPARE(queue->windowOpen(), openAtStart); // nothing changes before the recheck
        clock->advance(1);
        QCOMPARE(queue->windowOpen(), !openAtStart);
        if (openAtStart) {
            QTRY_VERIFY(!queue->busy());
            QTRY_COMPARE(queue->entries().front().state, int(DownloadEntry::Interrupted));
            const qint64 stopped = fileLength(1);
            QVERIFY(stopped < m_course.bytes(1).size());
            QTest::qWait(300);
            QCOMPARE(fileLength(1), stopped);
            QCOMPARE(lessonRequests().size(), 1);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(lessonRequests().size(), 1, kTransferTimeoutMs);
            QCOMPARE(lessonRequests().first().query.queryItemValue(QStringLiteral("bytes")), QStringLiteral("0"));
        }
    }

    // One entry per lesson variant: the same variant again adds nothing, the other one does.
    void addTwice()
    {
        vltest::ManualSchedulerClock *clock;
        auto queue = makeQueue(at("12:00:00.000"), &clock);
        QSignalSpy added(queue.get(), &DownloadQueue::entryAdded);
        QVERIFY(add(*queue, 0));
        QVERIFY(!add(*queue, 0));
        QCOMPARE(queue->entries().size(), size_t(1));
        QCOMPARE(added.count(), 1);
        QVERIFY(add(*queue, 0, true));
        QCOMPARE(queue->entries().size(), size_t(2));
        QCOMPARE(downloadRows(), 2);
        // A new queue reads them back in order.
        queue.reset();
        queue = makeQueue(at("12:00:00.000"), &clock);
        QCOMPARE(queue->entries().size(), size_t(2));
        QCOMPARE(queue->entries().at(0).low, false);
        QCOMPARE(queue->entries().at(1).low, true);
        QCOMPARE(queue->entries().at(1).size, qint64(6000));
    }

    // A partial file is continued from its length, and the progress starts there.
    void partialContinues()
    {
        QVERIFY(m_course.placePart(0, 4000));
        vltest::ManualSchedulerClock *clock;
        auto queue = makeQueue(at("02:00:00.000"), &clock);
        QSignalSpy progress(queue.get(), &DownloadQueue::entryProgress), removed(queue.get(), &DownloadQueue::entryRemoved);
        QVERIFY(add(*queue, 0));
        queue->setWindow(1, 5);
        QTRY_COMPARE_WITH_TIMEOUT(removed.count(), 1, kTransferTimeoutMs);
        QVERIFY(!progress.isEmpty());
        QCOMPARE(progress.first().at(1).toInt(), 40);
        const QVector<Seen> seen = lessonRequests();
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen.first().text(), QStringLiteral("http dl0 r=0&f=3&v=24&bytes=4000"));
        QCOMPARE(seen.first().path, m_course.urlPath(0));
        QCOMPARE(m_course.onDisk(0), m_course.bytes(0));
        QCOMPARE(downloadRows(), 0);
        QVERIFY(queue->entries().empty());
    }

    // A file that is complete already is reported so at once and leaves the queue, whatever
    // its bytes look like.
    void completeRemovedAtOnce_data()
    {
        QTest::addColumn<int>("lesson");
        QTest::newRow("plain bytes") << 0;
        QTest::newRow("a page of zeros of its own") << 4;
    }
    void completeRemovedAtOnce()
    {
        QFETCH(int, lesson);
        QVERIFY(m_course.placePart(lesson, m_course.bytes(lesson).size()));
        vltest::ManualSchedulerClock *clock;
        auto queue = makeQueue(at("02:00:00.000"), &clock);
        queue->setWindow(1, 5);
        QSignalSpy removed(queue.get(), &DownloadQueue::entryRemoved);
        QVERIFY(add(*queue, lesson));
        QTRY_COMPARE(removed.count(), 1);
        QVERIFY(lessonRequests().isEmpty());
        QCOMPARE(downloadRows(), 0);
        QCOMPARE(m_course.onDisk(lesson), m_course.bytes(lesson));
        // Nothing transfers any more: the system may sleep again.
        QTRY_VERIFY(!queue->transferring());
    }

    // The requests follow the server's word: a 3xx names the server, a network failure is
    // asked again switching http and https, a 400 starts the file again from byte 0.
    void requests_data()
    {
        QTest::addColumn<QJsonArray>("faults");
        QTest::addColumn<qint64>("present");
        QTest::addColumn<QStringList>("expected");
        const QString q0 = QStringLiteral("r=0&f=3&v=24&bytes=0");
        QTest::newRow("302 names server 2") << QJsonArray{rule({{"host", "dl0.*"}, {"status", 302}})} << qint64(0)
                                            << QStringList{"http dl0 " + q0, "http dl2 " + q0};
        QTest::newRow("network failures: https, http, https")
            << QJsonArray{rule({{"host", "dl*"}, {"action", "cut"}, {"count", 3}})} << qint64(0)
            << QStringList{"http dl0 " + q0, "https dl0 r=1&f=3&v=24&bytes=0", "http dl0 r=2&f=3&v=24&bytes=0",
                           "https dl0 r=3&f=3&v=24&bytes=0"};
        QTest::newRow("400 starts again from byte 0 with format 0")
            << QJsonArray{rule({{"host", "dl*"}, {"status", 400}})} << qint64(4000)
            << QStringList{"http dl0 r=0&f=3&v=24&bytes=4000", "http dl0 r=0&f=0&v=24&bytes=0"};
        QTest::newRow("a cut mid-file continues from what arrived")
            << QJsonArray{rule({{"host", "dl*"}, {"action", "cut"}, {"bytes", 3000}})} << qint64(0)
            << QStringList{"http dl0 " + q0, "https dl0 r=1&f=3&v=24&bytes=3000"};
        // The rest of the file from the asked offset continues it: a plain 200 as long as the
        // rest, or a 206 that names the asked bytes.
        const QStringList continued{"http dl0 r=0&f=3&v=24&bytes=4000"};
        QTest::newRow("the rest as a plain 200") << QJsonArray{} << qint64(4000) << continued;
        QTest::newRow("the asked part as a 206 that names it")
            << QJsonArray{rule({{"host", "dl*"}, {"action", "range"}})} << qint64(4000) << continued;
        // Anything that does not prove it starts at the asked offset starts the file again from
        // 0: the whole file, a part from elsewhere, one that lies about where it starts.
        const QStringList again{"http dl0 r=0&f=3&v=24&bytes=4000", "http dl0 r=0&f=0&v=24&bytes=0"};
        QTest::newRow("bytes= ignored: the whole file")
            << QJsonArray{rule({{"host", "dl*"}, {"action", "range"}, {"start", 0}, {"claim", "none"}})} << qint64(4000) << again;
        QTest::newRow("a part from another offset")
            << QJsonArray{rule({{"host", "dl*"}, {"action", "range"}, {"shift", -1000}})} << qint64(4000) << again;
        QTest::newRow("a part said to start where asked, but earlier")
            << QJsonArray{rule({{"host", "dl*"}, {"action", "range"}, {"shift", -1000}, {"claim", "asked"}})} << qint64(4000) << again;
        QTest::newRow("a plain 200 longer than the rest")
            << QJsonArray{rule({{"host", "dl*"}, {"action", "range"}, {"shift", -1000}, {"claim", "none"}})} << qint64(4000) << again;
        QTest::newRow("a plain 200 shorter than the rest")
            << QJsonArray{rule({{"host", "dl*"}, {"action", "range"}, {"shift", 1000}, {"claim", "none"}})} << qint64(4000) << again;
        // From byte 0 nothing is left to start again: asked again after the pause.
        QTest::newRow("a part from elsewhere to a request from byte 0")
            << QJsonArray{rule({{"host", "dl*"}, {"action", "range"}, {"shift", 1000}})} << qint64(0)
            << QStringList{"http dl0 " + q0, "https dl0 r=1&f=3&v=24&bytes=0"};
    }
    void requests()
    {
        QFETCH(QJsonArray, faults);
        QFETCH(qint64, present);
        QFETCH(QStringList, expected);
        if (present)
            QVERIFY(m_course.placePart(0, present));
        QVERIFY(m_server.setFaults(faults));
        vltest::ManualSchedulerClock *clock;
        auto queue = makeQueue(at("02:00:00.000"), &clock);
        QSignalSpy removed(queue.get(), &DownloadQueue::entryRemoved);
        queue->setWindow(1, 5);
        QVERIFY(add(*queue, 0));
        QTRY_COMPARE_WITH_TIMEOUT(removed.count(), 1, kTransferTimeoutMs);
        QCOMPARE(lessonRequestTexts(), expected);
        QCOMPARE(m_course.onDisk(0), m_course.bytes(0));
    }

    // The answers a well-behaved server cannot be made to send (no length, a plain answer with a
    // range header) are judged as the faulty ones above: nothing unproven is written at an offset.
    void lessonAnswers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("range");
        QTest::addColumn<qint64>("length");
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<int>("verdict");
        const int goes = int(LessonAnswer::Continues), whole = int(LessonAnswer::WholeFile), no = int(LessonAnswer::Mismatch);
        QTest::newRow("200, the rest") << 200 << QByteArray() << qint64(6000) << qint64(4000) << goes;
        QTest::newRow("200, the rest, named") << 200 << QByteArray("bytes 4000-9999/10000") << qint64(6000) << qint64(4000) << goes;
        QTest::newRow("200, the whole file") << 200 << QByteArray() << qint64(10000) << qint64(4000) << whole;
        QTest::newRow("200 without a length") << 200 << QByteArray() << qint64(-1) << qint64(4000) << no;
        QTest::newRow("200, the rest's length, named from elsewhere")
            << 200 << QByteArray("bytes 3000-8999/10000") << qint64(6000) << qint64(4000) << no;
        QTest::newRow("200, the rest's length, another total") << 200 << QByteArray("bytes 4000-9999/12000") << qint64(6000) << qint64(4000) << no;
        QTest::newRow("200, the rest's length, a range it cannot read") << 200 << QByteArray("bytes 4000-9999/*") << qint64(6000) << qint64(4000) << no;
        QTest::newRow("200, empty: nothing to write") << 200 << QByteArray() << qint64(0) << qint64(4000) << goes;
        QTest::newRow("206, the asked part") << 206 << QByteArray("bytes 4000-9999/10000") << qint64(6000) << qint64(4000) << goes;
        QTest::newRow("206 without a length") << 206 << QByteArray("bytes 4000-9999/10000") << qint64(-1) << qint64(4000) << no;
        QTest::newRow("206, a length other than named") << 206 << QByteArray("bytes 4000-9999/10000") << qint64(7000) << qint64(4000) << no;
        QTest::newRow("206 without a range") << 206 << QByteArray() << qint64(6000) << qint64(4000) << no;
        QTest::newRow("from 0: 200 without a length") << 200 << QByteArray() << qint64(-1) << qint64(0) << goes;
        QTest::newRow("from 0: 206 from elsewhere") << 206 << QByteArray("bytes 1000-9999/10000") << qint64(9000) << qint64(0) << no;
    }
    void lessonAnswers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, range);
        QFETCH(qint64, length);
        QFETCH(qint64, offset);
        QFETCH(int, verdict);
        QCOMPARE(int(judgeLessonAnswer(status, range, length, offset, 10000)), verdict);
    }

    // A refusal of 401 or more is the entry's state; the next entry is fetched.
    void refusals_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("404") << 404;
        QTest::newRow("498 expired") << 498;
        QTest::newRow("499 limited") << 499;
        QTest::newRow("503") << 503;
    }
    void refusals()
    {
        QFETCH(int, status);
        QVERIFY(m_server.setFaults({rule({{"host", "dl*"}, {"path", QString(QStringLiteral("*") + lessonFileName(m_course.lessons.at(3).mid, false))},
                                          {"status", status}, {"count", 0}})}));
        vltest::ManualSchedulerClock *clock;
        auto queue = makeQueue(at("02:00:00.000"), &clock);
        QSignalSpy states(queue.get(), &DownloadQueue::entryState), errors(queue.get(), &DownloadQueue::errorsShown),
            removed(queue.get(), &DownloadQueue::entryRemoved);
        QVERIFY(add(*queue, 3));
        QVERIFY(add(*queue, 2));
        queue->setWindow(1, 5);
        QTRY_COMPARE_WITH_TIMEOUT(removed.count(), 1, kTransferTimeoutMs);
        QCOMPARE(queue->entries().size(), size_t(1));
        QCOMPARE(queue->entries().front().state, status);
        QCOMPARE(states.first().at(1).toInt(), status);
        QVERIFY(errors.count() >= 1);
        QCOMPARE(m_course.onDisk(2), m_course.bytes(2));
        QCOMPARE(lessonRequests().size(), 2); // refused once, never asked again on its own
        // Reset, it is tried again (and refused again).
        queue->resetErrors();
        QCOMPARE(queue->entries().front().state, 0);
        QTRY_COMPARE(lessonRequests().size(), 3);
        QTRY_COMPARE(queue->entries().front().state, status);
    }

    // No request loops: an answer that ends short of the file without an error, a 400 to a
    // request from byte 0, and a server that keeps bouncing requests all wait before asking again.
    void noRequestLoop_data()
    {
        QTest::addColumn<QJsonArray>("faults");
        QTest::addColumn<qint64>("extra");   // declared size beyond the server's file
        QTest::addColumn<int>("waitsAfter"); // the first request after which a pause comes
        QTest::newRow("answer ends short") << QJsonArray() << qint64(1000) << 0;
        QTest::newRow("400 from byte 0") << QJsonArray{rule({{"host", "dl*"}, {"status", 400}, {"count", 0}})} << qint64(0) << 0;
        QTest::newRow("302 for ever") << QJsonArray{rule({{"host", "dl*"}, {"status", 302}, {"count", 0}})} << qint64(0) << 5;
    }
    void noRequestLoop()
    {
        QFETCH(QJsonArray, faults);
        QFETCH(qint64, extra);
        QFETCH(int, waitsAfter);
        QVERIFY(m_server.setFaults(faults));
        vltest::ManualSchedulerClock *clock;
        auto queue = makeQueue(at("02:00:00.000"), &clock);
        QSignalSpy states(queue.get(), &DownloadQueue::entryState);
        QVERIFY(add(*queue, 3, false, m_course.bytes(3).size() + extra));
        queue->setWindow(1, 5);
        QTRY_VERIFY_WITH_TIMEOUT(lessonRequests().size() >= waitsAfter + 3, kTransferTimeoutMs);
        queue->setSuspended(true, QString());
        const QVector<Seen> seen = lessonRequests();
        for (int i = waitsAfter; i + 1 < seen.size(); ++i)
            QVERIFY2(seen.at(i + 1).time - seen.at(i).time >= kRetryWait.count() - 50,
                     qPrintable(QStringLiteral("request %1 followed after %2 ms").arg(i + 1).arg(seen.at(i + 1).time - seen.at(i).time)));
        // The transfer kept going in the worker: the entry never flickered through a state.
        QVERIFY(states.isEmpty() || states.last().at(1).toInt() == DownloadEntry::Interrupted);
        if (extra)
            QCOMPARE(seen.at(1).query.queryItemValue(QStringLiteral("bytes")), QString::number(m_course.bytes(3).size()));
    }

    // Playing the file being downloaded: the transfer ends before setSuspended returns, and
    // once the lesson stops the download goes on from the length the player left. A page of
    // zeros the lesson holds of its own, written and synced before, is never cut back.
    void suspendedForTheSameFile_data()
    {
        QTest::addColumn<int>("lesson");
        QTest::newRow("plain bytes") << 1;
        QTest::newRow("a page of zeros of its own") << 4;
    }
    void suspendedForTheSameFile()
    {
        QFETCH(int, lesson);
        QVERIFY(m_server.setFaults({rule({{"host", "dl*"}, {"action", "throttle"}, {"rate", kSlowRate}, {"count", 1}})}));
        vltest::ManualSchedulerClock *clock;
        auto queue = makeQueue(at("02:00:00.000"), &clock);
        QSignalSpy removed(queue.get(), &DownloadQueue::entryRemoved);
        QVERIFY(add(*queue, lesson));
        queue->setWindow(1, 5);
        QTRY_VERIFY_WITH_TIMEOUT(fileLength(lesson) > 20000, kTransferTimeoutMs);
        queue->setSuspended(true, m_course.path(lesson));
        QVERIFY(!queue->busy()); // let go of the file before returning
        QVERIFY(queue->paused());
        const qint64 left = fileLength(lesson);
        QVERIFY(left < m_course.bytes(lesson).size());
        // The player fetches some more of it meanwhile.
        {
            QFile f(m_course.path(lesson));
            QVERIFY(f.open(QIODevice::Append));
            QCOMPARE(f.write(m_course.bytes(lesson).mid(int(left), 30000)), qint64(30000));
        }
        QTest::qWait(200);
        QCOMPARE(lessonRequests().size(), 1);
        queue->setSuspended(false, QString());
        QVERIFY(!queue->paused());
        QTRY_COMPARE_WITH_TIMEOUT(removed.count(), 1, kTransferTimeoutMs);
        const QVector<Seen> seen = lessonRequests();
        QCOMPARE(seen.size(), 2);
        QCOMPARE(seen.at(1).query.queryItemValue(QStringLiteral("bytes")), QString::number(left + 30000));
        QCOMPARE(m_course.onDisk(lesson), m_course.bytes(lesson));
    }

    // Removing the entry being downloaded stops it and starts the next waiting one.
    void removeRunningStartsNext()
    {
        QVERIFY(m_server.setFaults({rule({{"host", "dl*"}, {"action", "throttle"}, {"rate", kSlowRate}, {"count", 1}})}));
        vltest::ManualSchedulerClock *clock;
        auto queue = makeQueue(at("02:00:00.000"), &clock);
        QSignalSpy started(queue.get(), &DownloadQueue::entryStarted), removed(queue.get(), &DownloadQueue::entryRemoved);
        QVERIFY(add(*queue, 1));
        QVERIFY(add(*queue, 2));
        queue->setWindow(1, 5);
        QTRY_VERIFY_WITH_TIMEOUT(fileLength(1) > 0, kTransferTimeoutMs);
        const qint64 first = queue->entries().front().id;
        queue->removeEntry(first);
        QCOMPARE(downloadRows(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(removed.count(), 2, kTransferTimeoutMs);
        QCOMPARE(started.count(), 2);
        QCOMPARE(started.at(1).at(0).toLongLong(), first + 1);
        QCOMPARE(m_course.onDisk(2), m_course.bytes(2));
        QVERIFY(fileLength(1) < m_course.bytes(1).size()); // the partial file stays for later
    }

    // Pause outside the window: nothing happens, and downloads stay paused when it opens.
    void pauseOutsideWindow()
    {
        vltest::ManualSchedulerClock *clock;
        auto queue = makeQueue(at("12:00:00.000"), &clock);
        QSignalSpy schedule(queue.get(), &DownloadQueue::scheduleChanged);
        QVERIFY(add(*queue, 0));
        queue->setWindow(1, 5);
        queue->togglePause();
        QVERIFY(queue->paused());
        QVERIFY(!queue->windowOpen());
        clock->fireNow();
        QVERIFY(queue->windowOpen());
        QTest::qWait(200);
        QVERIFY(!queue->busy());
        QVERIFY(lessonRequests().isEmpty());
        queue->togglePause();
        QTRY_COMPARE_WITH_TIMEOUT(queue->entries().size(), size_t(0), kTransferTimeoutMs);
        QVERIFY(schedule.count() >= 4);
    }

    // An entry whose course is no longer in the library waits with a state of its own and
    // writes nothing anywhere; the queue goes on with the next.
    void courseGone()
    {
        vltest::ManualSchedulerClock *clock;
        auto queue = makeQueue(at("02:00:00.000"), &clock);
        QSignalSpy states(queue.get(), &DownloadQueue::entryState), removed(queue.get(), &DownloadQueue::entryRemoved);
        const QByteArray goneCid = QByteArray::fromHex("0000000000000000000000ff");
        QVERIFY(queue->addEntry(m_course.lid, goneCid, m_course.lessons.at(1).mid, false, 300000, QStringLiteral("gone")));
        QVERIFY(add(*queue, 0));
        queue->setWindow(1, 5);
        QTRY_COMPARE_WITH_TIMEOUT(removed.count(), 1, kTransferTimeoutMs);
        QCOMPARE(states.first().at(1).toInt(), int(DownloadEntry::NoCourse));
        QCOMPARE(queue->entries().front().state, int(DownloadEntry::NoCourse));
        QCOMPARE(QDir(m_course.folder).entryList(QDir::Files), QStringList{lessonFileName(m_course.lessons.at(0).mid, false)});
        QCOMPARE(lessonRequests().size(), 1);
    }

    // A server answering more than the declared length leaves a file of exactly that length.
    void neverPastDeclaredSize()
    {
        vltest::ManualSchedulerClock *clock;
        auto queue = makeQueue(at("02:00:00.000"), &clock);
        QSignalSpy removed(queue.get(), &DownloadQueue::entryRemoved);
        QVERIFY(add(*queue, 1, false, 250000));
        queue->setWindow(1, 5);
        QTRY_COMPARE_WITH_TIMEOUT(removed.count(), 1, kTransferTimeoutMs);
        QCOMPARE(m_course.onDisk(1), m_course.bytes(1).left(250000));
    }

    // A partial file whose tail reads as zeros (what a power cut can leave) is not trusted
    // past the first zero page: it is fetched again from there.
    void zeroTailNotTrusted()
    {
        QByteArray part = m_course.bytes(1).left(20000);
        part.replace(12288, 20000 - 12288, QByteArray(20000 - 12288, '\0'));
        {
            QFile f(m_course.path(1));
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write(part), qint64(part.size()));
        }
        vltest::ManualSchedulerClock *clock;
        auto queue = makeQueue(at("02:00:00.000"), &clock);
        QSignalSpy removed(queue.get(), &DownloadQueue::entryRemoved);
        QVERIFY(add(*queue, 1));
        queue->setWindow(1, 5);
        QTRY_COMPARE_WITH_TIMEOUT(removed.count(), 1, kTransferTimeoutMs);
        QCOMPARE(lessonRequests().first().query.queryItemValue(QStringLiteral("bytes")), QStringLiteral("12288"));
        QCOMPARE(m_course.onDisk(1), m_course.bytes(1));
    }

    // Deleting a lesson's files while the queue writes one of them: the transfer lets go of
    // the file first, and the entry stays to fetch it again, so nothing is written into a
    // deleted file and no entry is dropped as complete while its file is gone.
    void letGoBeforeDeleting_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("\"Delete File\" of the lesson") << QStringLiteral("file");
        QTest::newRow("\"Delete Files\" of the course") << QStringLiteral("course");
        QTest::newRow("the clean-up when the course opens") << QStringLiteral("cleanup");
    }
    void letGoBeforeDeleting()
    {
        QFETCH(QString, how);
        auto restore = qScopeGuard([&] { m_course.storeRow(); });
        QVERIFY(m_server.setFaults({rule({{"host", "dl*"}, {"action", "throttle"}, {"rate", kSlowRate}, {"count", 1}})}));
        vltest::ManualSchedulerClock *clock;
        auto queue = makeQueue(at("02:00:00.000"), &clock);
        QSignalSpy removed(queue.get(), &DownloadQueue::entryRemoved), started(queue.get(), &DownloadQueue::entryStarted);
        QVERIFY(add(*queue, 1));
        queue->setWindow(1, 5);
        QTRY_VERIFY_WITH_TIMEOUT(fileLength(1) > 20000, kTransferTimeoutMs);
        const auto letGo = [&](const QString &path) { queue->releaseFile(path); };
        if (how == QLatin1String("file")) {
            letGo(m_course.path(1));
            QVERIFY(QFile::remove(m_course.path(1)));
        } else if (how == QLatin1String("course")) {
            // A file of the student's own keeps the folder there for the fetch again.
            QFile own(QDir(m_course.folder).filePath(QStringLiteral("notes.txt")));
            QVERIFY(own.open(QIODevice::WriteOnly));
            own.close();
            CourseFiles files;
            for (const vltest::QueueLesson &l : m_course.lessons)
                files.lessonIds << QString::fromLatin1(l.mid.toHex());
            QVERIFY(removeCourseFiles(m_course.folder, files, letGo) >= 1);
        } else {
            // The course no longer has lesson 1: the clean-up takes its file.
            QJsonArray data = m_course.content();
            data.removeAt(1);
            QSqlQuery q;
            q.prepare(QStringLiteral("UPDATE courses SET data=? WHERE lid=? AND cid=?"));
            q.addBindValue(QJsonDocument(data).toJson(QJsonDocument::Compact));
            q.addBindValue(m_course.lid);
            q.addBindValue(m_course.cid);
            QVERIFY(q.exec());
            QSet<QString> ids;
            for (int i = 0; i < m_course.lessons.size(); ++i) {
                if (i != 1)
                    ids.insert(QString::fromLatin1(m_course.lessons.at(i).mid.toHex()));
            }
            QVERIFY(cleanLessonFiles(m_course.folder, ids, letGo) >= 1);
        }
        QVERIFY(!queue->busy());
        QVERIFY(!QFile::exists(m_course.path(1)));
        // Fetched again from the start, whole.
        QTRY_COMPARE_WITH_TIMEOUT(removed.count(), 1, kTransferTimeoutMs);
        QCOMPARE(started.count(), 2);
        QCOMPARE(m_course.onDisk(1), m_course.bytes(1));
        QCOMPARE(lessonRequests().last().query.queryItemValue(QStringLiteral("bytes")), QStringLiteral("0"));
    }

    // The student's own pause is not the pause for playback: a lesson that stops ends the one
    // and leaves the other.
    void pauseAroundPlayback_data()
    {
        QTest::addColumn<bool>("userPaused");
        QTest::newRow("paused by the student: stays paused after the lesson") << true;
        QTest::newRow("not paused: downloads again after the lesson") << false;
    }
    void pauseAroundPlayback()
    {
        QFETCH(bool, userPaused);
        vltest::ManualSchedulerClock *clock;
        auto queue = makeQueue(at("02:00:00.000"), &clock);
        QSignalSpy removed(queue.get(), &DownloadQueue::entryRemoved);
        if (userPaused)
            queue->togglePause();
        queue->setSuspended(true, m_course.path(2));
        QVERIFY(add(*queue, 0));
        queue->setWindow(1, 5);
        QVERIFY(queue->paused());
        queue->setSuspended(false, QString());
        QCOMPARE(queue->paused(), userPaused);
        QCOMPARE(queue->userPaused(), userPaused);
        if (userPaused) {
            QTest::qWait(300);
            QVERIFY(lessonRequests().isEmpty());
            queue->togglePause();
        }
        QTRY_COMPARE_WITH_TIMEOUT(removed.count(), 1, kTransferTimeoutMs);
    }

    // A course removed from the library takes its queue entries along, the running one too;
    // another course's entry stays.
    void courseRemovalTakesItsEntries()
    {
        QVERIFY(m_server.setFaults({rule({{"host", "dl*"}, {"action", "throttle"}, {"rate", kSlowRate}, {"count", 1}})}));
        vltest::ManualSchedulerClock *clock;
        auto queue = makeQueue(at("02:00:00.000"), &clock);
        const QByteArray otherCid = QByteArray::fromHex("0000000000000000000000ee");
        QVERIFY(add(*queue, 1));
        QVERIFY(add(*queue, 2));
        QVERIFY(queue->addEntry(m_course.lid, otherCid, m_course.lessons.at(3).mid, false, 50000, QStringLiteral("other")));
        queue->setWindow(1, 5);
        QTRY_VERIFY_WITH_TIMEOUT(fileLength(1) > 0, kTransferTimeoutMs);
        queue->removeCourse(m_course.lid, m_course.cid);
        QCOMPARE(queue->entries().size(), size_t(1));
        QCOMPARE(queue->entries().front().cid, otherCid);
        QCOMPARE(downloadRows(), 1);
        QTRY_VERIFY(!queue->busy() || queue->currentId() == queue->entries().front().id);
    }

    // After the machine slept through an edge, the window is looked at again at once: the
    // timer counted no time while the machine slept, so without the look it would be late by
    // all of the sleep.
    void resumeLooksAgain_data()
    {
        QTest::addColumn<QDateTime>("start");
        QTest::addColumn<qint64>("sleepMs");
        QTest::addColumn<bool>("openAfter");
        QTest::newRow("slept past the window's end: stops") << at("04:30:00.000") << qint64(2 * 3600000) << false;
        QTest::newRow("slept into the window: starts") << at("00:30:00.000") << qint64(3600000) << true;
        QTest::newRow("slept inside the window: goes on") << at("02:00:00.000") << qint64(3600000) << true;
    }
    void resumeLooksAgain()
    {
        QFETCH(QDateTime, start);
        QFETCH(qint64, sleepMs);
        QFETCH(bool, openAfter);
        QVERIFY(m_server.setFaults({rule({{"host", "dl*"}, {"action", "throttle"}, {"rate", kSlowRate}, {"count", 0}})}));
        vltest::ManualSchedulerClock *clock;
        auto queue = makeQueue(start, &clock);
        QVERIFY(add(*queue, 1));
        queue->setWindow(1, 5);
        const bool openBefore = queue->windowOpen();
        if (openBefore)
            QTRY_VERIFY_WITH_TIMEOUT(fileLength(1) > 0, kTransferTimeoutMs);
        clock->sleep(sleepMs);
        QCOMPARE(queue->windowOpen(), openBefore); // the timer has not fired
        queue->reevaluate();
        QCOMPARE(queue->windowOpen(), openAfter);
        if (openAfter) {
            QTRY_VERIFY_WITH_TIMEOUT(queue->busy() && fileLength(1) > 0, kTransferTimeoutMs);
        } else {
            QTRY_VERIFY(!queue->busy());
            const qint64 stopped = fileLength(1);
            QTest::qWait(300);
            QCOMPARE(fileLength(1), stopped);
        }
        // The next look is one second past the next edge, counted from the new time.
        const WindowState next = evaluateWindow(1, 5, clock->now());
        QCOMPARE(clock->deadline(), clock->now().addMSecs(next.recheckMs));
    }

    // The sleep hold follows the transfers: taken when one starts in the window, given back
    // when the queue empties, on pause, and when the window closes.
    void holdOnlyWhileTransferring()
    {
        QVERIFY(m_server.setFaults({rule({{"host", "dl*"}, {"action", "throttle"}, {"rate", kSlowRate}, {"count", 0}})}));
        vltest::ManualSchedulerClock *clock;
        auto queue = makeQueue(at("04:59:00.000"), &clock);
        QSignalSpy hold(queue.get(), &DownloadQueue::transferringChanged), removed(queue.get(), &DownloadQueue::entryRemoved);
        QVERIFY(add(*queue, 3));
        QVERIFY(!queue->transferring()); // no window yet
        queue->setWindow(1, 5);
        QCOMPARE(hold.count(), 1);
        QVERIFY(queue->transferring());
        QTRY_COMPARE_WITH_TIMEOUT(removed.count(), 1, kTransferTimeoutMs);
        QVERIFY(!queue->transferring());
        QCOMPARE(hold.count(), 2);
        // Pause and the window's end give it back at once.
        QVERIFY(add(*queue, 1));
        QVERIFY(queue->transferring());
        queue->togglePause();
        QVERIFY(!queue->transferring());
        queue->togglePause();
        QTRY_VERIFY(queue->transferring()); // once the stopped transfer has let go
        clock->fireNow(); // 05:00:01
        QVERIFY(!queue->windowOpen());
        QVERIFY(!queue->transferring());
        QTRY_VERIFY(!queue->busy());
        QCOMPARE(hold.count(), 6);
    }

    // A metered connection holds the queue until the student allows it once; a connection
    // that stops being metered needs no word.
    void meteredHoldsTheQueue()
    {
        vltest::ManualSchedulerClock *clock;
        auto queue = makeQueue(at("02:00:00.000"), &clock);
        QSignalSpy removed(queue.get(), &DownloadQueue::entryRemoved);
        queue->setMetered(true);
        QVERIFY(add(*queue, 0));
        queue->setWindow(1, 5);
        QVERIFY(queue->meteredBlocks());
        QTest::qWait(300);
        QVERIFY(lessonRequests().isEmpty());
        queue->allowMeteredOnce();
        QVERIFY(!queue->meteredBlocks());
        QTRY_COMPARE_WITH_TIMEOUT(removed.count(), 1, kTransferTimeoutMs);
        // Another metered connection later asks again.
        queue->setMetered(false);
        queue->setMetered(true);
        QVERIFY(queue->meteredBlocks());
        QVERIFY(add(*queue, 3));
        QTest::qWait(300);
        QCOMPARE(lessonRequests().size(), 1);
        queue->setMetered(false);
        QTRY_COMPARE_WITH_TIMEOUT(removed.count(), 2, kTransferTimeoutMs);
    }

    // With the next lessons on and the window open, the queue chooses the next three lessons of
    // the course played yesterday, marks them, fetches them whole, and the night's account
    // lists them; one the student removes is not chosen again that night.
    void prefetchTheNextLessons()
    {
        vltest::ManualSchedulerClock *clock;
        const QDateTime now = at("02:00:00.000");
        auto queue = makeQueue(now, &clock);
        QVERIFY(m_course.storeOpenedRow(now.addDays(-1).toMSecsSinceEpoch()));
        auto restore = qScopeGuard([&] { m_course.storeRow(); });
        storeLastPlayed(m_course.lid, m_course.cid, m_course.lessons.at(0).mid, now.addDays(-1).toMSecsSinceEpoch());
        QSqlQuery().exec(QStringLiteral("DELETE FROM configs WHERE key='dlreport'"));
        QVERIFY(m_server.setFaults({rule({{"host", "dl*"}, {"action", "throttle"}, {"rate", kSlowRate}, {"count", 1}})}));
        QSignalSpy removed(queue.get(), &DownloadQueue::entryRemoved);
        queue->setWindow(1, 5);
        QVERIFY(queue->entries().empty()); // off until the settings say so
        queue->setPrefetch(3, 0);
        QCOMPARE(queue->entries().size(), size_t(3));
        QStringList names;
        for (const DownloadEntry &e : queue->entries()) {
            QVERIFY(e.chosen);
            names << e.name;
        }
        QCOMPARE(names, (QStringList{"Lesson 01", "Lesson 02", "Lesson 03"}));
        // The student takes lesson 2 off while lesson 1 runs: looking again chooses lesson 4
        // only once lessons 1 and 3 are on disk, never lesson 2.
        const qint64 second = queue->entries().at(1).id;
        queue->removeEntry(second);
        queue->reevaluate();
        QCOMPARE(queue->entries().size(), size_t(2));
        QTRY_COMPARE_WITH_TIMEOUT(removed.count(), 3, kTransferTimeoutMs);
        QCOMPARE(m_course.onDisk(1), m_course.bytes(1));
        QCOMPARE(m_course.onDisk(3), m_course.bytes(3));
        QVERIFY(!QFile::exists(m_course.path(2)));
        queue->reevaluate();
        QCOMPARE(queue->entries().size(), size_t(1));
        QCOMPARE(queue->entries().front().name, QStringLiteral("Lesson 04"));
        QVERIFY(queue->entries().front().chosen);
        // A new queue (the program started again) still knows which entries it chose.
        queue.reset();
        queue = makeQueue(now, &clock);
        QVERIFY(queue->entries().front().chosen);
        QSignalSpy removedAgain(queue.get(), &DownloadQueue::entryRemoved);
        queue->setWindow(1, 5);
        QTRY_COMPARE_WITH_TIMEOUT(removedAgain.count(), 1, kTransferTimeoutMs);
        const QJsonObject report = queue->report();
        QStringList done;
        for (const QJsonValue &v : report.value(QStringLiteral("done")).toArray())
            done << v.toObject().value(QStringLiteral("name")).toString();
        QCOMPARE(done, (QStringList{"Lesson 01", "Lesson 03", "Lesson 04"}));
        queue->dismissReport();
        QVERIFY(queue->report().isEmpty());
    }

    // The morning account when the window closes: what failed and why, what is still partial.
    void reportAtTheWindowsEnd()
    {
        QSqlQuery().exec(QStringLiteral("DELETE FROM configs WHERE key='dlreport'"));
        QVERIFY(m_server.setFaults({rule({{"host", "dl*"}, {"path", QString(QStringLiteral("*") + lessonFileName(m_course.lessons.at(3).mid, false))},
                                          {"status", 404}, {"count", 0}}),
                                    rule({{"host", "dl*"}, {"action", "throttle"}, {"rate", kSlowRate}, {"count", 0}})}));
        vltest::ManualSchedulerClock *clock;
        auto queue = makeQueue(at("04:59:00.000"), &clock);
        QSignalSpy report(queue.get(), &DownloadQueue::reportChanged);
        QVERIFY(add(*queue, 3));
        QVERIFY(add(*queue, 1));
        queue->setWindow(1, 5);
        QTRY_VERIFY_WITH_TIMEOUT(fileLength(1) > 0, kTransferTimeoutMs);
        clock->fireNow(); // 05:00:01
        QTRY_VERIFY(!queue->busy());
        const QJsonObject r = queue->report();
        const QJsonArray failed = r.value(QStringLiteral("failed")).toArray();
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.first().toObject().value(QStringLiteral("name")).toString(), QStringLiteral("Lesson 3"));
        QCOMPARE(failed.first().toObject().value(QStringLiteral("state")).toInt(), 404);
        const QJsonArray partial = r.value(QStringLiteral("partial")).toArray();
        QCOMPARE(partial.size(), 1);
        QCOMPARE(partial.first().toObject().value(QStringLiteral("name")).toString(), QStringLiteral("Lesson 1"));
        QVERIFY(r.value(QStringLiteral("done")).toArray().isEmpty());
        QVERIFY(report.count() >= 2);
    }
};

VL_TEST_MAIN(TestDownloadQueue)
#include "tst_downloadqueue.moc"
