// The night window and what the system says on the system bus: a private bus that the test
// starts, with a stand-in for logind (sleep signal, sleep inhibitor) and for NetworkManager
// (the Metered property), and the downloads page with its real queue against the reference
// server on a clock of the test's own.
#include <QApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QMutex>
#include <QThread>

#include <atomic>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "core/database.h"
#include "library/sdownloads.h"
#include "platform/systemwatch.h"
#include "tests/support/queuecourse.h"
#include "tests/support/refserver.h"
#include "tests/support/schedulerclock.h"
#include "tests/support/testenv.h"

using namespace std::chrono_literals;

namespace {
constexpr int kTransferTimeoutMs = 30000;
constexpr int kSlowRate = 60000;
const QString kLoginPath = QStringLiteral("/org/freedesktop/login1");
const QString kNetworkPath = QStringLiteral("/org/freedesktop/NetworkManager");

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
} // namespace

// logind as far as the program uses it: Inhibit hands out the write end of a pipe, whose read
// end tells the test when the program let go of it. The stand-ins live in a thread of their
// own: Qt's network layer asks NetworkManager synchronously, and a stand-in in the asking
// thread could never answer.
class LoginStandIn : public QObject
{
    Q_OBJECT
public:
    struct Lock
    {
        QStringList args;
        int readEnd = -1;
    };

    ~LoginStandIn() override
    {
        for (const Lock &l : qAsConst(m_locks))
            ::close(l.readEnd);
    }
    void add(const Lock &lock)
    {
        QMutexLocker hold(&m_mutex);
        m_locks.append(lock);
    }
    int count() const
    {
        QMutexLocker hold(&m_mutex);
        return m_locks.size();
    }
    QStringList args(int i) const
    {
        QMutexLocker hold(&m_mutex);
        return m_locks.at(i).args;
    }
    // Whether the program still holds the lock handed out as number i.
    bool held(int i) const
    {
        QMutexLocker hold(&m_mutex);
        pollfd p{m_locks.at(i).readEnd, POLLIN, 0};
        return ::poll(&p, 1, 0) == 0; // no end of file yet
    }

private:
    mutable QMutex m_mutex;
    QList<Lock> m_locks;
};

class LoginManagerAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    explicit LoginManagerAdaptor(LoginStandIn *login)
        : QDBusAbstractAdaptor(login)
        , m_login(login)
    {
    }

public slots:
    QDBusUnixFileDescriptor Inhibit(const QString &what, const QString &who, const QString &why, const QString &mode)
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return QDBusUnixFileDescriptor();
        m_login->add({{what, who, why, mode}, fds[0]});
        QDBusUnixFileDescriptor out(fds[1]); // a copy of its own
        ::close(fds[1]);
        return out;
    }

signals:
    void PrepareForSleep(bool start);

private:
    LoginStandIn *m_login;
};

class NetworkStandIn : public QObject
{
    Q_OBJECT
};

class NetworkAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.NetworkManager")
    Q_PROPERTY(uint Metered READ metered)
public:
    explicit NetworkAdaptor(NetworkStandIn *nm)
        : QDBusAbstractAdaptor(nm)
    {
    }
    uint metered() const { return m_metered.load(); }
    void setMetered(uint value, QDBusConnection bus)
    {
        m_metered = value;
        QDBusMessage changed = QDBusMessage::createSignal(kNetworkPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("PropertiesChanged"));
        changed << QStringLiteral("org.freedesktop.NetworkManager")
                << QVariantMap{{QStringLiteral("Metered"), QVariant::fromValue(value)}} << QStringList();
        bus.send(changed);
    }

private:
    std::atomic<uint> m_metered{4}; // guessed not metered
};

class TestNightSignals : public QObject
{
    Q_OBJECT
    QProcess m_daemon;
    QString m_address;
    QThread m_standInThread;
    vltest::RefServer m_server;
    vltest::QueueCourse m_course;
    LoginStandIn *m_login = nullptr;
    LoginManagerAdaptor *m_loginAdaptor = nullptr;
    NetworkStandIn *m_network = nullptr;
    NetworkAdaptor *m_networkAdaptor = nullptr;

    QDBusConnection standIn() const { return QDBusConnection(QStringLiteral("standin")); }

    std::unique_ptr<SDownloads> makePage(const QDateTime &start, vltest::ManualSchedulerClock **clock)
    {
        auto owned = std::make_unique<vltest::ManualSchedulerClock>(start);
        *clock = owned.get();
        auto page = std::make_unique<SDownloads>(nullptr, std::move(owned), 300ms);
        page->resize(350, 500);
        page->show();
        return page;
    }

    bool add(SDownloads &page, int lesson)
    {
        return page.addEntry(m_course.lid, m_course.cid, m_course.lessons.at(lesson).mid, false,
                             m_course.bytes(lesson).size(), QStringLiteral("Lesson %1").arg(lesson));
    }

    int lessonRequests()
    {
        int n = 0;
        for (const QJsonValue &v : m_server.requests())
            n += v.toObject().value(QStringLiteral("host")).toString().startsWith(QLatin1String("dl")) ? 1 : 0;
        return n;
    }

private slots:
    void initTestCase()
    {
        if (!vltest::RefServer::available())
            QSKIP("needs the test network namespace with the reference server (run scripts/test.sh)");
        m_daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!m_daemon.waitForStarted(5000))
            QSKIP("dbus-daemon is not installed");
        QVERIFY(m_daemon.waitForReadyRead(5000));
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        QVERIFY(!m_address.isEmpty());
        // The program's system bus is this one from now on.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_address.toUtf8());

        QDBusConnection bus = QDBusConnection::connectToBus(m_address, QStringLiteral("standin"));
        QVERIFY(bus.isConnected());
        m_login = new LoginStandIn;
        m_loginAdaptor = new LoginManagerAdaptor(m_login);
        QVERIFY(bus.registerObject(kLoginPath, m_login, QDBusConnection::ExportAdaptors));
        QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.login1")));
        m_network = new NetworkStandIn;
        m_networkAdaptor = new NetworkAdaptor(m_network);
        QVERIFY(bus.registerObject(kNetworkPath, m_network, QDBusConnection::ExportAdaptors));
        QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.NetworkManager")));
        m_login->moveToThread(&m_standInThread);
        m_network->moveToThread(&m_standInThread);
        m_standInThread.start();
        QVERIFY(QDBusConnection::systemBus().isConnected());

        QCOMPARE(openDatabase(), int(DbOk));
        m_course.addLesson(300000); // 0
        m_course.addLesson(50000);  // 1
        const QString content = vltest::scratchDir(QStringLiteral("content"));
        QVERIFY(m_course.writeToServer(content, QStringLiteral("signals")));
        QVERIFY2(m_server.start(content), qPrintable(m_server.errorString()));
    }

    void cleanupTestCase()
    {
        m_standInThread.quit();
        m_standInThread.wait();
        delete m_login;
        delete m_network;
        QDBusConnection::disconnectFromBus(QStringLiteral("standin"));
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.terminate();
            m_daemon.waitForFinished(5000);
        }
    }

    void init()
    {
        QVERIFY(m_server.reset());
        QSqlQuery().exec(QStringLiteral("DELETE FROM downloads"));
        m_course.folder = vltest::scratchDir(QStringLiteral("course"));
        QVERIFY(m_course.storeRow());
        m_networkAdaptor->setMetered(4, standIn());
    }

    // The machine slept from 04:30 to 06:30: logind's word on waking closes the window at once
    // and the transfer stops, though the window's timer (monotonic time) is still far off.
    void wakingPastTheWindowStops()
    {
        QVERIFY(m_server.setFaults({rule({{"host", "dl*"}, {"action", "throttle"}, {"rate", kSlowRate}, {"count", 0}})}));
        vltest::ManualSchedulerClock *clock;
        auto page = makePage(at("04:30"), &clock);
        QVERIFY(add(*page, 0));
        page->setWindow(1, 5);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(m_course.path(0)).size() > 0, kTransferTimeoutMs);
        QSignalSpy resumed(page->systemWatch(), &SystemWatch::resumed);
        clock->sleep(2 * 3600000);
        for (bool sleeping : {true, false}) {
            QDBusMessage signal = QDBusMessage::createSignal(kLoginPath, QStringLiteral("org.freedesktop.login1.Manager"),
                                                             QStringLiteral("PrepareForSleep"));
            signal << sleeping;
            QVERIFY(standIn().send(signal));
        }
        QTRY_COMPARE(resumed.count(), 1); // going to sleep is no reason to look
        QVERIFY(!page->queue()->windowOpen());
        QTRY_VERIFY(!page->queue()->busy());
        QCOMPARE(page->pauseIconName(), QStringLiteral("pause"));
    }

    // Where no sleep signal comes, the wall clock running ahead of the monotonic one (which
    // stands still in sleep) counts as a wake, once; a wall clock nudged by time sync or set
    // back does not.
    void wallClockFallback_data()
    {
        QTest::addColumn<qint64>("wallStep");
        QTest::addColumn<qint64>("monoStep");
        QTest::addColumn<int>("wakes");
        QTest::newRow("awake a minute") << qint64(60000) << qint64(60000) << 0;
        QTest::newRow("time sync nudge within the slack") << qint64(60000 + SystemWatch::kWallSlackMs) << qint64(60000) << 0;
        QTest::newRow("slept ten minutes") << qint64(660000) << qint64(60000) << 1;
        QTest::newRow("clock set back an hour") << qint64(-3600000) << qint64(60000) << 0;
    }

    void wallClockFallback()
    {
        QFETCH(qint64, wallStep);
        QFETCH(qint64, monoStep);
        QFETCH(int, wakes);
        qint64 wall = 1700000000000;
        qint64 mono = 5000;
        constexpr int kCheckMs = 5;
        SystemWatch watch({[&wall] { return wall; }, [&mono] { return mono; }}, kCheckMs);
        QSignalSpy resumed(&watch, &SystemWatch::resumed);
        QTest::qWait(10 * kCheckMs);
        QCOMPARE(resumed.count(), 0);
        wall += wallStep;
        mono += monoStep;
        if (wakes)
            QTRY_COMPARE(resumed.count(), wakes);
        QTest::qWait(10 * kCheckMs); // later checks see no new drift
        QCOMPARE(resumed.count(), wakes);
    }

    // While a transfer runs in the window the system is kept from sleeping (not the display),
    // and the lock is given back as soon as nothing transfers.
    void sleepLockOnlyWhileTransferring()
    {
        QVERIFY(m_server.setFaults({rule({{"host", "dl*"}, {"action", "throttle"}, {"rate", kSlowRate}, {"count", 1}})}));
        const int before = m_login->count();
        vltest::ManualSchedulerClock *clock;
        auto page = makePage(at("02:00"), &clock);
        QVERIFY(add(*page, 1));
        QTest::qWait(200);
        QCOMPARE(m_login->count(), before); // window not set yet: nothing runs
        QSignalSpy removed(page->queue(), &DownloadQueue::entryRemoved);
        page->setWindow(1, 5);
        QTRY_COMPARE(m_login->count(), before + 1);
        QCOMPARE(m_login->args(before).at(0), QStringLiteral("sleep"));
        QCOMPARE(m_login->args(before).at(3), QStringLiteral("block"));
        QVERIFY(m_login->held(before));
        QTRY_COMPARE_WITH_TIMEOUT(removed.count(), 1, kTransferTimeoutMs);
        QTRY_VERIFY(!m_login->held(before));
        QCOMPARE(m_login->count(), before + 1);
    }

    // A metered connection: nothing starts, the page says why, "Allow Once" lets this night's
    // queue go on; the connection turning unmetered needs no word.
    void meteredConnection()
    {
        m_networkAdaptor->setMetered(1, standIn());
        vltest::ManualSchedulerClock *clock;
        auto page = makePage(at("02:00"), &clock);
        QTRY_VERIFY(page->queue()->metered()); // read from the bus when the page starts
        QVERIFY(add(*page, 1));
        page->setWindow(1, 5);
        QVERIFY(page->meteredNotice()->isVisible());
        QTest::qWait(300);
        QCOMPARE(lessonRequests(), 0);
        QSignalSpy removed(page->queue(), &DownloadQueue::entryRemoved);
        page->allowOnceButton()->click();
        QVERIFY(!page->meteredNotice()->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(removed.count(), 1, kTransferTimeoutMs);

        // Unmetered, then metered again: it holds again, and the change of the property lets it go.
        m_networkAdaptor->setMetered(2, standIn());
        QTRY_VERIFY(!page->queue()->metered());
        m_networkAdaptor->setMetered(3, standIn()); // guessed metered counts too
        QTRY_VERIFY(page->meteredNotice()->isVisible());
        QVERIFY(add(*page, 0));
        QTest::qWait(300);
        QCOMPARE(lessonRequests(), 1);
        m_networkAdaptor->setMetered(4, standIn());
        QTRY_VERIFY(!page->meteredNotice()->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(removed.count(), 2, kTransferTimeoutMs);
    }
};

int main(int argc, char *argv[])
{
    vltest::prepareEnvironment();
    QTEST_MAIN_IMPL(TestNightSignals)
}
#include "tst_nightsignals.moc"
