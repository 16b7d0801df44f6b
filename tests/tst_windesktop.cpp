// The window at home on the desktop, with the real engine playing a real lesson: the key table
// pressed through the X server under the Persian keyboard layout, the desktop's media controls
// on a private session bus, and the screen saver that a visible video keeps away.
#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QProcess>
#include <QSignalSpy>
#include <QUrl>

#include <csignal>
#include <cstdio>

#include "core/config.h"
#include "core/course.h"
#include "core/database.h"
#include "core/lessonsession.h"
#include "chrome/wfoot.h"
#include "chrome/wgain.h"
#include "chrome/wmain.h"
#include "platform/mediakeys.h"
#include "platform/platform.h"
#include "player/engine.h"
#include "tests/support/media.h"
#include "tests/support/testenv.h"
#include "tests/support/winparts.h"
#include "window/win.h"

namespace {
// The engine never looks inside an item; any distinct pointer value will do.
constexpr int kLessonSeconds = 60;
constexpr int kTimeoutMs = 20000;
constexpr qint64 kUs = 1000000;
const QString kPlayer = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kPath = QStringLiteral("/org/mpris/MediaPlayer2");

// A session bus of the test's own, started before the application object so that everything
// in the process (the window's media controls, keep-awake, Qt itself) uses it.
struct PrivateBus
{
    QByteArray address;
    long pid = 0;
    PrivateBus()
    {
        FILE *out = popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
        if (!out)
            return;
        char line[512] = {};
        if (fgets(line, sizeof line, out))
            address = QByteArray(line).trimmed();
        if (fgets(line, sizeof line, out))
            pid = QByteArray(line).trimmed().toLong();
        pclose(out);
        if (!address.isEmpty())
            qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    }
    ~PrivateBus()
    {
        if (pid > 0)
            kill(pid_t(pid), SIGTERM);
    }
};
PrivateBus *g_bus = nullptr;

// What the X server delivered last, as Qt saw it.
class KeyLog : public QObject
{
public:
    int key = 0;
    QString text;
    quint32 scanCode = 0;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::KeyPress && !static_cast<QKeyEvent *>(e)->isAutoRepeat()) {
            const auto *k = static_cast<QKeyEvent *>(e);
            key = k->key();
            text = k->text();
            scanCode = k->nativeScanCode();
        }
        return false;
    }
};

// What the player says on the bus.
class BusLog : public QObject
{
    Q_OBJECT
public:
    QList<qlonglong> seeked;
    QList<QVariantMap> changed;
public slots:
    void onSeeked(qlonglong position) { seeked << position; }
    void onChanged(const QString &, const QVariantMap &properties, const QStringList &) { changed << properties; }
};

// A stand-in for the desktop's screen saver: counts who keeps it away.
class ScreenSaver : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    QList<uint> held;
    int asked = 0;
    uint next = 7;
public slots:
    uint Inhibit(const QString &, const QString &)
    {
        ++asked;
        held << next;
        return next++;
    }
    void UnInhibit(uint cookie) { held.removeOne(cookie); }
};
} // namespace

class TestWinDesktop : public QObject
{
    Q_OBJECT
    Win *m_win = nullptr;
    KeyLog m_keys;
    QString m_course;
    QByteArray m_mid = QByteArray::fromHex("0123456789abcdef0000aaaa");
    qint64 m_size = 0;
    Chapters m_chapters;

    Engine *engine() const { return m_win->engine(); }
    WFoot *foot() const { return m_win->mainArea()->foot(); }

    QDBusConnection probe() { return QDBusConnection::connectToBus(QString::fromUtf8(g_bus->address), QStringLiteral("probe")); }
    // Calls the player over a second connection while the event loop runs, since the player
    // answers from this very thread.
    QDBusMessage call(const QString &interface, const QString &method, const QVariantList &args = {})
    {
        QDBusMessage message = QDBusMessage::createMethodCall(m_win->mediaKeys()->serviceName(), kPath, interface, method);
        message.setArguments(args);
        auto *watcher = new QDBusPendingCallWatcher(probe().asyncCall(message), this);
        QSignalSpy done(watcher, &QDBusPendingCallWatcher::finished);
        if (!watcher->isFinished() && !done.wait(5000))
            return {};
        const QDBusMessage reply = watcher->reply();
        watcher->deleteLater();
        return reply;
    }
    QVariant property(const QString &name)
    {
        const QDBusMessage reply = call(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"), {kPlayer, name});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        const QVariant value = reply.arguments().first().value<QDBusVariant>().variant();
        if (value.canConvert<QDBusArgument>()) { // a map arrives still marshalled
            QVariantMap map;
            value.value<QDBusArgument>() >> map;
            return map;
        }
        return value;
    }
    bool setProperty(const QString &name, const QVariant &value)
    {
        return call(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"),
                    {kPlayer, name, QVariant::fromValue(QDBusVariant(value))})
                   .type()
               == QDBusMessage::ReplyMessage;
    }

    // The lesson plays, unpaused, at normal speed and volume, near the given second.
    void playNear(int second)
    {
        if (!m_win->mainArea()->lessonLoaded()) {
            // The window's own route: the session picks the file and hands the engine the job.
            auto item = std::make_shared<LessonItem>();
            item->id = m_mid;
            item->size = m_size;
            item->folder = m_course;
            item->name = QStringLiteral("درس یکم");
            item->seconds = kLessonSeconds;
            item->chapters = m_chapters;
            m_win->session()->play(item);
            QTRY_VERIFY_WITH_TIMEOUT(m_win->mainArea()->lessonLoaded(), kTimeoutMs);
        }
        foot()->rate()->step(5, false);
        foot()->gain()->step(50, false);
        engine()->setPlaying(1);
        if (qAbs(engine()->position() - second) > 3)
            engine()->seek(second, SeekMode::Exact);
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(engine()->position() - second) <= 3, kTimeoutMs);
        // The engine's position is written before its report of the jump is queued to the
        // window: the window (and the desktop's controls, with their Seeked) hears it later.
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(m_win->mediaKeys()->position() - second) <= 3, kTimeoutMs);
        QCOMPARE(m_win->mediaKeys()->status(), MediaKeys::Status::Playing);
    }

    // A real key press through the X server (XTEST), to the window that has the focus. Inside
    // the window a button of the courses page holds the focus (Qt gives it on activation).
    void press(int keycode)
    {
        QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"),
                                                      QString::number(m_win->winId())});
        QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QString::number(keycode)});
    }

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("PULSE_SERVER") || QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs the X server and PulseAudio null sink of the test session (run scripts/test.sh)");
        QVERIFY2(!g_bus->address.isEmpty(), "dbus-daemon did not start");
        QCOMPARE(openDatabase(), int(DbOk));
        Config::instance()->load();
        const QString media = vltest::makeMedia({QStringLiteral("desktop.mp4"), kLessonSeconds, QStringLiteral("320x180"), true, 15});
        QVERIFY(!media.isEmpty());
        m_course = vltest::scratchDir(QStringLiteral("course"));
        const QString path = vltest::placeLesson(media, m_course, m_mid);
        QVERIFY(!path.isEmpty());
        m_size = QFile(path).size();
        QDir(m_course).mkpath(QStringLiteral("data"));
        QImage cover(64, 64, QImage::Format_RGB32);
        cover.fill(Qt::darkCyan);
        QVERIFY(cover.save(m_course + QStringLiteral("/data/cover.png")));

        m_win = new Win(vltest::winParts());
        m_win->mainArea()->prepareCourse(m_course + QStringLiteral("/data"), QString());
        // What the lesson bookkeeping does with a lesson of the course page, done here for
        // the test's own lesson.
        m_win->setMediaCourse(QStringLiteral("دوره آزمایشی"), m_course + QStringLiteral("/data"), QStringLiteral("cover.png"));
        qApp->installEventFilter(&m_keys);
    }

    void cleanupTestCase()
    {
        QProcess::execute(QStringLiteral("setxkbmap"), {QStringLiteral("-layout"), QStringLiteral("us")});
        delete m_win;
        QDBusConnection::disconnectFromBus(QStringLiteral("probe"));
        QDBusConnection::disconnectFromBus(QStringLiteral("saver"));
    }

    // Under another layout the key types other text; its place on the keyboard decides.
    void tableKeyFollowsThePlace_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<quint32>("scanCode");
        QTest::addColumn<int>("expected");
        QTest::newRow("Persian [") << 0x062C << QStringLiteral("ج") << 34u << int(Qt::Key_BracketLeft);
        QTest::newRow("Persian ]") << 0x0686 << QStringLiteral("چ") << 35u << int(Qt::Key_BracketRight);
        QTest::newRow("Persian shifted [") << int(Qt::Key_BraceRight) << QStringLiteral("}") << 34u << int(Qt::Key_BracketLeft);
        QTest::newRow("Latin [") << int(Qt::Key_BracketLeft) << QStringLiteral("[") << 34u << int(Qt::Key_BracketLeft);
        QTest::newRow("[ typed elsewhere keeps its meaning") << int(Qt::Key_BracketLeft) << QStringLiteral("[") << 20u
                                                               << int(Qt::Key_BracketLeft);
        QTest::newRow("Space") << int(Qt::Key_Space) << QStringLiteral(" ") << 65u << int(Qt::Key_Space);
        QTest::newRow("a Persian letter elsewhere") << 0x0634 << QStringLiteral("ش") << 38u << 0x0634;
        QTest::newRow("no place known") << 0x062C << QStringLiteral("ج") << 0u << 0x062C;
        // The speed toggle is Backspace's place, whatever a layout puts there.
        QTest::newRow("Backspace's place") << int(Qt::Key_unknown) << QString() << 22u << int(Qt::Key_Backspace);
        QTest::newRow("Backspace") << int(Qt::Key_Backspace) << QString(QChar(8)) << 22u << int(Qt::Key_Backspace);
    }
    void tableKeyFollowsThePlace()
    {
        QFETCH(int, key);
        QFETCH(QString, text);
        QFETCH(quint32, scanCode);
        QFETCH(int, expected);
        const QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, scanCode, 0, 0, text);
        QCOMPARE(Win::tableKey(press), expected);
    }

    // The physical keys under the Persian layout, pressed through the X server, against what
    // the controller then does.
    void persianKeysDriveTheController_data()
    {
        QTest::addColumn<int>("keycode");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<double>("speed");
        QTest::addColumn<bool>("paused");
        QTest::addColumn<int>("jump");
        QTest::addColumn<int>("volume");
        QTest::newRow("[ (ج) slower") << 34 << QStringLiteral("ج") << 0.9 << false << 0 << 50;
        QTest::newRow("] (چ) faster") << 35 << QStringLiteral("چ") << 1.1 << false << 0 << 50;
        QTest::newRow("Space pauses") << 65 << QStringLiteral(" ") << 1.0 << true << 0 << 50;
        QTest::newRow("Left back 10 s") << 113 << QString() << 1.0 << false << -10 << 50;
        QTest::newRow("Right on 10 s") << 114 << QString() << 1.0 << false << 10 << 50;
        QTest::newRow("Up louder") << 111 << QString() << 1.0 << false << 0 << 51;
        QTest::newRow("Down quieter") << 116 << QString() << 1.0 << false << 0 << 49;
    }
    void persianKeysDriveTheController()
    {
        QFETCH(int, keycode);
        QFETCH(QString, typed);
        QFETCH(double, speed);
        QFETCH(bool, paused);
        QFETCH(int, jump);
        QFETCH(int, volume);
        // The layout takes while a client is connected (Xvfb resets its keymap when the last
        // one leaves): this test keeps it.
        QCOMPARE(QProcess::execute(QStringLiteral("setxkbmap"), {QStringLiteral("-layout"), QStringLiteral("ir")}), 0);
        playNear(30);
        if (QTest::currentTestFailed())
            return;
        const int before = engine()->position();
        m_keys.key = 0;
        press(keycode);
        QTRY_VERIFY_WITH_TIMEOUT(m_keys.key != 0, 5000);
        QCOMPARE(m_keys.scanCode, quint32(keycode));
        if (!typed.isEmpty())
            QCOMPARE(m_keys.text, typed); // the Persian layout is really in force

        QCOMPARE(engine()->speed(), speed);
        QCOMPARE(foot()->gain()->slider()->value(), volume);
        QCOMPARE(m_win->mediaKeys()->status(), paused ? MediaKeys::Status::Paused : MediaKeys::Status::Playing);
        if (jump != 0) {
            // The engine reports the second it reads, a little ahead of the one heard.
            QTRY_VERIFY_WITH_TIMEOUT(qAbs(engine()->position() - (before + jump)) <= 3, kTimeoutMs);
        } else {
            QTest::qWait(300);
            QVERIFY2(qAbs(engine()->position() - before) <= 3, qPrintable(QString::number(engine()->position())));
        }
    }

    void mediaControlsOnTheSessionBus()
    {
        MediaKeys *keys = m_win->mediaKeys();
        QVERIFY(keys->available());
        playNear(10);
        if (QTest::currentTestFailed())
            return;
        BusLog log;
        QVERIFY(probe().connect(keys->serviceName(), kPath, kPlayer, QStringLiteral("Seeked"), &log, SLOT(onSeeked(qlonglong))));
        QVERIFY(probe().connect(keys->serviceName(), kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                QStringLiteral("PropertiesChanged"), &log, SLOT(onChanged(QString, QVariantMap, QStringList))));

        // What plays: the lesson, its course, its length and the course picture.
        const QVariantMap metadata = property(QStringLiteral("Metadata")).toMap();
        QCOMPARE(metadata.value(QStringLiteral("xesam:title")).toString(), QStringLiteral("درس یکم"));
        QCOMPARE(metadata.value(QStringLiteral("xesam:album")).toString(), QStringLiteral("دوره آزمایشی"));
        QCOMPARE(metadata.value(QStringLiteral("mpris:length")).toLongLong(), kLessonSeconds * kUs);
        QCOMPARE(QUrl(metadata.value(QStringLiteral("mpris:artUrl")).toString()).toLocalFile(),
                 QDir(m_course).absoluteFilePath(QStringLiteral("data/cover.png")));
        const QString track = metadata.value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path();
        QVERIFY(track.startsWith(QStringLiteral("/org/veltorin/lesson/")));
        QCOMPARE(property(QStringLiteral("CanSeek")).toBool(), true);
        QCOMPARE(property(QStringLiteral("CanGoNext")).toBool(), false);
        QCOMPARE(property(QStringLiteral("CanControl")).toBool(), true);
        QVERIFY(qAbs(property(QStringLiteral("Position")).toLongLong() - engine()->position() * kUs) <= 2 * kUs);

        // Seek moves by an offset and the desktop hears where the lesson went. The Seeked of the
        // jump playNear made may reach the bus after this test began to listen: only what comes
        // after this Seek counts.
        log.seeked.clear();
        const int before = engine()->position();
        QCOMPARE(call(kPlayer, QStringLiteral("Seek"), {qlonglong(15 * kUs)}).type(), QDBusMessage::ReplyMessage);
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(engine()->position() - (before + 15)) <= 3, kTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(!log.seeked.isEmpty(), kTimeoutMs);
        QVERIFY(qAbs(log.seeked.last() - (before + 15) * kUs) <= 3 * kUs);

        // SetPosition for this lesson moves it; for another track id it does nothing.
        call(kPlayer, QStringLiteral("SetPosition"), {QVariant::fromValue(QDBusObjectPath(track)), qlonglong(45 * kUs)});
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(engine()->position() - 45) <= 3, kTimeoutMs);
        call(kPlayer, QStringLiteral("SetPosition"),
             {QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/veltorin/lesson/0"))), qlonglong(5 * kUs)});
        QTest::qWait(500);
        QVERIFY(engine()->position() >= 42);

        // Rate follows the speed control, and sets it in the footer's steps.
        log.changed.clear();
        foot()->rate()->step(1, true);
        QCOMPARE(property(QStringLiteral("Rate")).toDouble(), 1.1);
        QTRY_VERIFY(!log.changed.isEmpty());
        QCOMPARE(log.changed.last().value(QStringLiteral("Rate")).toDouble(), 1.1);
        QCOMPARE(property(QStringLiteral("MinimumRate")).toDouble(), 0.5);
        QCOMPARE(property(QStringLiteral("MaximumRate")).toDouble(), 2.0);
        QVERIFY(setProperty(QStringLiteral("Rate"), 1.5));
        QTRY_COMPARE(engine()->speed(), 1.5);
        QCOMPARE(foot()->rate()->label()->text(), QStringLiteral("1.5x"));
        QVERIFY(setProperty(QStringLiteral("Rate"), 3.0));
        QTRY_COMPARE(engine()->speed(), 2.0);
        foot()->rate()->step(5, false);

        // Volume is the slider's position.
        QVERIFY(setProperty(QStringLiteral("Volume"), 0.75));
        QTRY_COMPARE(foot()->gain()->slider()->value(), 75);
        QCOMPARE(property(QStringLiteral("Volume")).toDouble(), 0.75);
        foot()->gain()->step(50, false);

        // PlaybackStatus follows pause, from the window's keys or from the desktop.
        QTest::keyClick(m_win, Qt::Key_Space);
        QCOMPARE(property(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Paused"));
        call(kPlayer, QStringLiteral("PlayPause"));
        QCOMPARE(property(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Playing"));
        QCOMPARE(keys->status(), MediaKeys::Status::Playing);
    }

    // The display stays on only while a video plays in a visible window; the system stays
    // awake while any lesson plays.
    void screenSaverKeptAwayOnlyFromAVisibleVideo()
    {
        QDBusConnection saverBus = QDBusConnection::connectToBus(QString::fromUtf8(g_bus->address), QStringLiteral("saver"));
        ScreenSaver saver;
        QVERIFY(saverBus.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &saver, QDBusConnection::ExportAllSlots));
        QVERIFY(saverBus.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
        // Start from nothing held, with the saver there to hear it.
        engine()->stop(true, false);
        QTRY_VERIFY_WITH_TIMEOUT(!m_win->mainArea()->lessonLoaded(), kTimeoutMs);
        QCOMPARE(Platform::keepAwake(), Platform::Awake::Nothing);

        playNear(5);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(Platform::keepAwake(), Platform::Awake::Display);
        QTRY_COMPARE(saver.held.size(), 1);
        m_win->hide();
        QCOMPARE(Platform::keepAwake(), Platform::Awake::System);
        QTRY_VERIFY(saver.held.isEmpty());
        m_win->show();
        QCOMPARE(Platform::keepAwake(), Platform::Awake::Display);
        QTRY_COMPARE(saver.held.size(), 1);
        engine()->setPlaying(0);
        QCOMPARE(Platform::keepAwake(), Platform::Awake::Nothing);
        QTRY_VERIFY(saver.held.isEmpty());
        // Asked and given back before the answer came: nothing stays held.
        const int asked = saver.asked;
        engine()->setPlaying(1);
        engine()->setPlaying(0);
        QTRY_COMPARE(saver.asked, asked + 1);
        QTRY_VERIFY(saver.held.isEmpty());
        engine()->stop(true, false);
        saverBus.unregisterService(QStringLiteral("org.freedesktop.ScreenSaver"));
    }
};

int main(int argc, char *argv[])
{
    vltest::prepareEnvironment();
    PrivateBus bus;
    g_bus = &bus;
    // Real key presses need the X server; without one the test skips.
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    TestWinDesktop test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windesktop.moc"
