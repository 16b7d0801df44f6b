// Night downloads end to end against the reference server: lessons queued in the day are
// on disk, byte for byte, the next morning; a queue killed mid-transfer continues after a
// restart; a volume that is too small, or fills up during a transfer, costs nothing stored.
#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QStorageInfo>
#include <QUrlQuery>

#include <cstdio>

#include "core/config.h"
#include "core/database.h"
#include "core/downloadqueue.h"
#include "core/prefetch.h"
#include "chrome/bbutton.h"
#include "library/scourses.h"
#include "library/sdownloads.h"
#include "library/wdownload.h"
#include "library/wside.h"
#include "tests/support/winparts.h"
#include "window/win.h"
#include "core/course.h"
#include "tests/support/schedulerclock.h"
#include "tests/support/queuecourse.h"
#include "tests/support/refserver.h"
#include "tests/support/testenv.h"

using namespace std::chrono_literals;

namespace {
constexpr int kTransferTimeoutMs = 60000;
constexpr auto kRetryWait = 300ms;
// The queue killed mid-transfer: this rate keeps its one-megabyte lesson going for seconds.
constexpr int kSlowRate = 100000;
constexpr int kFillChunk = 64 * 1024;

QJsonObject rule(std::initializer_list<QPair<QString, QJsonValue>> members)
{
    QJsonObject o;
    for (const auto &m : members)
        o.insert(m.first, m.second);
    return o;
}

QDateTime at(const QString &time)
{
    return QDateTime(QDate(2026, 3, 1), QTime::fromString(time, QStringLiteral("HH:mm")), Qt::UTC);
}

int downloadRows()
{
    QSqlQuery q(QStringLiteral("SELECT COUNT(*) FROM downloads"));
    return q.next() ? q.value(0).toInt() : -1;
}

// The queue as the program runs it (real clock, window open all day), in a process of its
// own that the test kills.
int runQueueChild()
{
    if (openDatabase() != DbOk)
        return 2;
    DownloadQueue queue;
    QObject::connect(&queue, &DownloadQueue::entryProgress, [](qint64, int percent) {
        std::printf("progress %d\n", percent);
        std::fflush(stdout);
    });
    queue.setWindow(0, 24);
    return QCoreApplication::exec();
}
} // namespace

class TestDownloadsE2e : public QObject
{
    Q_OBJECT
    vltest::RefServer m_server;
    vltest::QueueCourse m_course; // in an ordinary folder
    vltest::QueueCourse m_small;  // in a folder on a 1 MiB volume
    vltest::QueueCourse m_next;   // a course taken: opened and played yesterday

    std::unique_ptr<DownloadQueue> makeQueue(const QDateTime &start, vltest::ManualSchedulerClock **clock)
    {
        auto owned = std::make_unique<vltest::ManualSchedulerClock>(start);
        *clock = owned.get();
        return std::make_unique<DownloadQueue>(std::move(owned), kRetryWait);
    }

    static bool add(DownloadQueue &q, const vltest::QueueCourse &c, int lesson)
    {
        return q.addEntry(c.lid, c.cid, c.lessons.at(lesson).mid, false, c.bytes(lesson).size(),
                          QStringLiteral("Lesson %1").arg(lesson));
    }

    QStringList lessonQueries()
    {
        QStringList out;
        for (const QJsonValue &v : m_server.requests()) {
            const QJsonObject o = v.toObject();
            if (o.value(QStringLiteral("host")).toString().startsWith(QLatin1String("dl")))
                out << o.value(QStringLiteral("path")).toString().section(QLatin1Char('/'), -1) + QLatin1Char(' ')
                           + o.value(QStringLiteral("query")).toString();
        }
        return out;
    }

    // Mounts a 1 MiB volume over the small course's folder; unmounted when the guard goes.
    bool mountSmallVolume()
    {
        m_small.folder = vltest::scratchDir(QStringLiteral("smalldisk"));
        return QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                                           QStringLiteral("size=1m"), QStringLiteral("tmpfs"), m_small.folder})
            == 0;
    }

private slots:
    void initTestCase()
    {
        if (!vltest::RefServer::available())
            QSKIP("needs the test network namespace with the reference server (run scripts/test.sh)");
        QCOMPARE(openDatabase(), int(DbOk));
        m_course.addLesson(1000000); // 0: killed mid-transfer
        m_course.addLesson(200000);  // 1, 2: overnight
        m_course.addLesson(300000);
        m_small.tag = 1;
        m_small.cid = QByteArray::fromHex("7c6b6c6d6e6f707172737475");
        m_small.addLesson(1500000); // 0: larger than the volume
        m_small.addLesson(700000);  // 1: fits, until the volume fills up meanwhile
        m_next.tag = 2;
        m_next.cid = QByteArray::fromHex("7d6b6c6d6e6f707172737475");
        for (int size : {120000, 150000, 180000, 210000, 240000})
            m_next.addLesson(size);
        const QString content = vltest::scratchDir(QStringLiteral("content"));
        QVERIFY(m_course.writeToServer(content, QStringLiteral("course")));
        QVERIFY(m_small.writeToServer(content, QStringLiteral("small")));
        QVERIFY(m_next.writeToServer(content, QStringLiteral("next")));
        QVERIFY2(m_server.start(content), qPrintable(m_server.errorString()));
        m_course.folder = vltest::scratchDir(QStringLiteral("course"));
        m_small.folder = vltest::scratchDir(QStringLiteral("smalldisk"));
        QVERIFY(m_course.storeRow());
        QVERIFY(m_small.storeRow());
    }

    void init()
    {
        QVERIFY(m_server.reset());
        QSqlQuery().exec(QStringLiteral("DELETE FROM downloads"));
        m_course.folder = vltest::scratchDir(QStringLiteral("course"));
    }

    // Two lessons queued in the afternoon are complete the next morning, byte for byte.
    void overnight()
    {
        vltest::ManualSchedulerClock *clock;
        auto queue = makeQueue(at("16:00"), &clock);
        queue->setWindow(1, 5);
        QVERIFY(add(*queue, m_course, 1));
        QVERIFY(add(*queue, m_course, 2));
        QTest::qWait(200);
        QVERIFY(lessonQueries().isEmpty());
        QVERIFY(!QFile::exists(m_course.path(1)));
        clock->fireNow(); // 01:00:01
        QTRY_VERIFY_WITH_TIMEOUT(queue->entries().empty(), kTransferTimeoutMs);
        QCOMPARE(m_course.onDisk(1), m_course.bytes(1));
        QCOMPARE(m_course.onDisk(2), m_course.bytes(2));
        QCOMPARE(downloadRows(), 0);
    }

    // The queue's process is killed (-9) mid-transfer; after a restart the lesson continues
    // from the length on disk and ends identical to the server's file.
    void killedMidTransfer()
    {
        {
            vltest::ManualSchedulerClock *clock;
            auto queue = makeQueue(at("16:00"), &clock);
            QVERIFY(add(*queue, m_course, 0));
        }
        QVERIFY(m_server.setFaults({rule({{"host", "dl*"}, {"action", "throttle"}, {"rate", kSlowRate}, {"count", 0}})}));
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VELTORIN_QUEUE_CHILD"), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), QStringList());
        QVERIFY(child.waitForStarted());
        auto reap = qScopeGuard([&] {
            child.kill();
            child.waitForFinished();
        });
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(m_course.path(0)).size() > 150000, kTransferTimeoutMs);
        child.kill(); // SIGKILL: no clean-up of any kind
        QVERIFY(child.waitForFinished());
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        QVERIFY(child.readAllStandardOutput().contains("progress"));
        const qint64 left = QFileInfo(m_course.path(0)).size();
        QVERIFY(left < m_course.bytes(0).size());
        QCOMPARE(m_course.onDisk(0), m_course.bytes(0).left(int(left)));
        QCOMPARE(downloadRows(), 1);

        QVERIFY(m_server.reset());
        vltest::ManualSchedulerClock *clock;
        auto queue = makeQueue(at("02:00"), &clock);
        QCOMPARE(queue->entries().size(), size_t(1));
        queue->setWindow(1, 5);
        QTRY_VERIFY_WITH_TIMEOUT(queue->entries().empty(), kTransferTimeoutMs);
        const QStringList queries = lessonQueries();
        QCOMPARE(queries.size(), 1);
        QVERIFY2(queries.first().endsWith(QStringLiteral("&bytes=") + QString::number(left)), qPrintable(queries.first()));
        QCOMPARE(m_course.onDisk(0), m_course.bytes(0));
        QCOMPARE(downloadRows(), 0);
    }

    // A lesson larger than its 1 MiB volume is refused before any request (state 1); one that
    // fits but meets a volume filling up meanwhile stops with state 3 and the file error of
    // the failed write. The other entries, the stored queue and the bytes on disk are intact,
    // and once there is room again the lesson is completed.
    void smallVolume()
    {
        QVERIFY(mountSmallVolume());
        auto unmount = qScopeGuard([&] { QProcess::execute(QStringLiteral("umount"), {m_small.folder}); });
        QVERIFY(QStorageInfo(m_small.folder).bytesAvailable() < m_small.bytes(0).size());
        QVERIFY(QStorageInfo(m_small.folder).bytesAvailable() > m_small.bytes(1).size());
        QVERIFY(m_server.setFaults({rule({{"host", "dl*"}, {"path", QString(QStringLiteral("*") + lessonFileName(m_small.lessons.at(1).mid, false))},
                                          {"action", "throttle"}, {"rate", kSlowRate}})}));

        vltest::ManualSchedulerClock *clock;
        auto queue = makeQueue(at("02:00"), &clock);
        QSignalSpy states(queue.get(), &DownloadQueue::entryState), errors(queue.get(), &DownloadQueue::errorsShown);
        QVERIFY(add(*queue, m_small, 0));
        QVERIFY(add(*queue, m_small, 1));
        QVERIFY(add(*queue, m_course, 1));
        const qint64 tooLarge = queue->entries().at(0).id, fills = queue->entries().at(1).id;
        queue->setWindow(1, 5);
        QTRY_VERIFY(!states.isEmpty());
        QCOMPARE(states.first().at(0).toLongLong(), tooLarge);
        QCOMPARE(states.first().at(1).toInt(), int(DownloadEntry::NoSpace));

        // The second one runs slowly; the volume fills up under it.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(m_small.path(1)).size() > 100000, kTransferTimeoutMs);
        {
            QFile filler(QDir(m_small.folder).filePath(QStringLiteral("filler")));
            QVERIFY(filler.open(QIODevice::WriteOnly));
            const QByteArray chunk(kFillChunk, 'x');
            while (filler.write(chunk) == chunk.size() && filler.flush()) {
            }
        }
        QTRY_VERIFY_WITH_TIMEOUT(states.size() >= 2, kTransferTimeoutMs);
        QCOMPARE(states.at(1).at(0).toLongLong(), fills);
        QCOMPARE(states.at(1).at(1).toInt(), int(DownloadEntry::FileWrite));
        QCOMPARE(states.at(1).at(2).toInt(), int(QFileDevice::ResourceError));
        const QByteArray partial = m_small.onDisk(1);
        QVERIFY(!partial.isEmpty() && partial.size() < m_small.bytes(1).size());
        QCOMPARE(partial, m_small.bytes(1).left(partial.size()));

        // The entry of the other course goes on; the stored queue keeps all three rows until then.
        QTRY_VERIFY_WITH_TIMEOUT(queue->entries().size() == 2, kTransferTimeoutMs);
        QCOMPARE(m_course.onDisk(1), m_course.bytes(1));
        QCOMPARE(downloadRows(), 2);
        QVERIFY(errors.count() >= 2);

        // Room again: after "Reset Errors" the lesson that fits is completed from its length.
        QVERIFY(QFile::remove(QDir(m_small.folder).filePath(QStringLiteral("filler"))));
        QVERIFY(m_server.reset());
        queue->resetErrors();
        QTRY_VERIFY_WITH_TIMEOUT(queue->entries().size() == 1 && queue->entries().front().state == DownloadEntry::NoSpace,
                                 kTransferTimeoutMs);
        QCOMPARE(m_small.onDisk(1), m_small.bytes(1));
        QVERIFY(lessonQueries().last().endsWith(QStringLiteral("&bytes=") + QString::number(partial.size())));
    }

    // The program as the student runs it, with the next lessons on and a night window open
    // now, nothing queued: the next three lessons of the course played yesterday arrive whole,
    // marked on the downloads page as chosen by the program, and the night's account there
    // names them.
    void nextLessonsInTheProgram()
    {
        m_next.folder = vltest::scratchDir(QStringLiteral("next"));
        const qint64 yesterday = QDateTime::currentDateTime().addDays(-1).toMSecsSinceEpoch();
        QVERIFY(m_next.storeOpenedRow(yesterday));
        storeLastPlayed(m_next.lid, m_next.cid, m_next.lessons.at(0).mid, yesterday);
        Config *config = Config::instance();
        const int hour = QTime::currentTime().hour();
        config->set(QStringLiteral("dlfrom"), hour);
        config->set(QStringLiteral("dltill"), qMin(24, hour + 2));
        config->set(QStringLiteral("dlnext"), 1);
        config->set(QStringLiteral("dlcount"), 3);
        config->set(QStringLiteral("dlfree"), 0);
        auto restore = qScopeGuard([&] {
            config->set(QStringLiteral("dlfrom"), -1);
            config->set(QStringLiteral("dlnext"), 0);
            QSqlQuery().exec(QStringLiteral("DELETE FROM courses WHERE cid=X'7d6b6c6d6e6f707172737475'"));
        });
        QSqlQuery().exec(QStringLiteral("DELETE FROM configs WHERE key='dlreport'"));

        Win win(vltest::winParts());
        SDownloads *page = win.side()->downloads();
        QVERIFY(page->queue()->windowOpen());
        QStringList chosen;
        for (WDownload *row : page->rows()) {
            QVERIFY(row->chosenMark());
            chosen << row->entry().name;
        }
        QCOMPARE(chosen, (QStringList{"Lesson 01", "Lesson 02", "Lesson 03"}));
        QTRY_VERIFY_WITH_TIMEOUT(page->queue()->entries().empty(), kTransferTimeoutMs);
        for (int lesson : {1, 2, 3})
            QCOMPARE(m_next.onDisk(lesson), m_next.bytes(lesson));
        QVERIFY(!QFile::exists(m_next.path(0)));
        QVERIFY(!QFile::exists(m_next.path(4)));
        QCOMPARE(downloadRows(), 0);

        win.side()->courses()->downloadsButton()->click();
        QVERIFY(page->reportPanel()->isVisible());
        const QString report = page->reportLabel()->text();
        for (const QString &name : chosen)
            QVERIFY2(report.contains(name), qPrintable(report));
        page->dismissButton()->click();
        QVERIFY(!page->reportPanel()->isVisible());
        QVERIFY(page->queue()->report().isEmpty());
    }
};

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsSet("VELTORIN_QUEUE_CHILD")) {
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("Veltorin"));
        return runQueueChild();
    }
    vltest::prepareEnvironment();
    QTEST_MAIN_IMPL(TestDownloadsE2e)
}
#include "tst_downloads_e2e.moc"
