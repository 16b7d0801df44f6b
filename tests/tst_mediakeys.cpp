/*
 * Runs a MediaKeys object against a private dbus-daemon and plays the part of the desktop by
 * calling it over the bus. The daemon's address, read once in initTestCase, is what the bus tests
 * connect to: the player on one named connection, the caller on another called "probe". Requests
 * travel from the probe through the daemon to MediaKeys, which answers and emits signals that the
 * tests count with spies. State goes the other way: a test calls a setter and reads the property
 * back over the bus. Caller and player share one thread, so calls must leave the event loop
 * running.
 */
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QProcess>
#include <QSignalSpy>

#include "platform/mediakeys.h"
#include "tests/support/testenv.h"

namespace {
const QString kPlayer = QStringLiteral("org.mpris.MediaPlayer2.Player");

// Receives the Seeked signal from the bus. QDBusConnection::connect matches by slot signature, so
// the parameter has to stay a 64-bit qlonglong, the D-Bus type that carries microseconds.
class Listener : public QObject
{
    Q_OBJECT
public:
    QList<qlonglong> positions;
public slots:
    void seeked(qlonglong position) { positions << position; }
};
} // namespace

// The media key through MPRIS, on a private message bus of the test's own.
class TestMediaKeys : public QObject
{
    Q_OBJECT
private:
    QProcess m_daemon;
    QString m_address;

    // Calls a method on the player over a second connection while the event loop runs,
    // since the player answers from this very thread.
    QDBusMessage call(const QString &service, const QString &interface, const QString &method, const QVariantList &args = {})
    {
        // connectToBus returns the existing connection when the name is already in use, so
        // repeated calls share one "probe" connection until cleanupTestCase drops it.
        QDBusConnection probe = QDBusConnection::connectToBus(m_address, QStringLiteral("probe"));
        QDBusMessage message = QDBusMessage::createMethodCall(service, QStringLiteral("/org/mpris/MediaPlayer2"), interface, method);
        message.setArguments(args);
        auto *watcher = new QDBusPendingCallWatcher(probe.asyncCall(message), this);
        QSignalSpy done(watcher, &QDBusPendingCallWatcher::finished);
        // The wait runs the event loop, which is what lets the player handle the call. After five
        // seconds without an answer the caller gets a default message of type InvalidMessage,
        // which fails a comparison with ReplyMessage.
        if (!done.wait(5000))
            return {};
        const QDBusMessage reply = watcher->reply();
        watcher->deleteLater();
        return reply;
    }
    QVariant property(const QString &service, const QString &name)
    {
        const QDBusMessage reply = call(service, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                        {QStringLiteral("org.mpris.MediaPlayer2.Player"), name});
        // An error reply, a timeout or an empty reply comes back as an invalid QVariant, which
        // converts to an empty string, 0 or false in the callers.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        // Get wraps its result in a D-Bus variant, so the value has to be unwrapped twice: first
        // to QDBusVariant, then to the QVariant inside.
        return reply.arguments().first().value<QDBusVariant>().variant();
    }

private slots:
    void initTestCase()
    {
        // Without forking, the daemon stays the direct child of m_daemon, so terminate() reaches
        // it later. The 1 sends its address to standard output, where readLine picks it up.
        m_daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        // A skip here, in initTestCase, skips the whole test class, so the tests below can rely on
        // m_address being set.
        if (!m_daemon.waitForStarted(5000))
            QSKIP("dbus-daemon is not installed");
        QVERIFY(m_daemon.waitForReadyRead(5000));
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        QVERIFY(!m_address.isEmpty());
    }
    void cleanupTestCase()
    {
        // Named connections outlive the QDBusConnection objects that opened them and are closed by
        // name, here before the daemon goes away.
        QDBusConnection::disconnectFromBus(QStringLiteral("probe"));
        QDBusConnection::disconnectFromBus(QStringLiteral("player"));
        QDBusConnection::disconnectFromBus(QStringLiteral("second"));
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.terminate();
            m_daemon.waitForFinished(5000);
        }
    }

    void playPauseKeyReachesThePlayer()
    {
        MediaKeys keys(QDBusConnection::connectToBus(m_address, QStringLiteral("player")));
        QVERIFY(keys.available());
        QCOMPARE(keys.serviceName(), QStringLiteral("org.mpris.MediaPlayer2.veltorin"));
        QSignalSpy pressed(&keys, &MediaKeys::playPauseRequested);
        const QDBusMessage reply = call(keys.serviceName(), QStringLiteral("org.mpris.MediaPlayer2.Player"), QStringLiteral("PlayPause"));
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        QCOMPARE(pressed.count(), 1);

        // PlayPause has just been received, yet the status is still Stopped: the key only raises a
        // request, and the state moves when setStatus is called.
        QCOMPARE(property(keys.serviceName(), QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Stopped"));
        keys.setTrack({QStringLiteral("درس اول"), QString(), 0, QString()});
        keys.setStatus(MediaKeys::Status::Playing);
        QCOMPARE(property(keys.serviceName(), QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Playing"));
        const QVariant metadata = property(keys.serviceName(), QStringLiteral("Metadata"));
        // The metadata is a string-to-variant map, which QtDBus hands over still marshalled, so it
        // is streamed out into a QVariantMap before its keys can be read.
        const QDBusArgument argument = metadata.value<QDBusArgument>();
        QVariantMap map;
        argument >> map;
        QCOMPARE(map.value(QStringLiteral("xesam:title")).toString(), QStringLiteral("درس اول"));

        // Pause from a desktop control only asks while playing.
        call(keys.serviceName(), QStringLiteral("org.mpris.MediaPlayer2.Player"), QStringLiteral("Pause"));
        // One request came from PlayPause and one from this Pause. The next Pause arrives while
        // paused and must leave the count at 2.
        QCOMPARE(pressed.count(), 2);
        keys.setStatus(MediaKeys::Status::Paused);
        call(keys.serviceName(), QStringLiteral("org.mpris.MediaPlayer2.Player"), QStringLiteral("Pause"));
        QCOMPARE(pressed.count(), 2);
        QCOMPARE(property(keys.serviceName(), QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Paused"));

        // A second copy of the program takes its own instance name.
        MediaKeys second(QDBusConnection::connectToBus(m_address, QStringLiteral("second")));
        // The first object is still alive and holds the plain name. A separate connection name is
        // needed too, since "player" would return the connection that already owns it.
        QVERIFY(second.available());
        QVERIFY(second.serviceName().startsWith(QStringLiteral("org.mpris.MediaPlayer2.veltorin.instance")));
    }

    // What a desktop control asks, against what reaches the window: MPRIS's rules for seeking
    // (offsets clamp at the start, nothing past the end, positions only for the lesson playing).
    void seekRequests_data()
    {
        QTest::addColumn<bool>("playing");
        QTest::addColumn<QString>("method");
        QTest::addColumn<qlonglong>("microseconds");
        QTest::addColumn<bool>("staleTrack");
        QTest::addColumn<int>("expected"); // -1: nothing asked
        // Rows start from second 20 of a 60-second track. Requests are in microseconds and the
        // expected value in seconds: 20 + 10 gives 30.
        QTest::newRow("Seek on") << true << "Seek" << qlonglong(10000000) << false << 30;
        // 20 + 1.6 is 21.6, which rounds to 22; cutting off the fraction would give 21.
        QTest::newRow("Seek rounds to the second") << true << "Seek" << qlonglong(1600000) << false << 22;
        // 20 - 30 is -10, which becomes 0, while SetPosition with a negative value is ignored.
        QTest::newRow("Seek back before the start") << true << "Seek" << qlonglong(-30000000) << false << 0;
        // 20 + 45 is 65, beyond the 60 seconds, so the request is dropped and not clamped to the
        // end.
        QTest::newRow("Seek past the end") << true << "Seek" << qlonglong(45000000) << false << -1;
        QTest::newRow("Seek with no lesson") << false << "Seek" << qlonglong(1000000) << false << -1;
        QTest::newRow("SetPosition") << true << "SetPosition" << qlonglong(42000000) << false << 42;
        QTest::newRow("SetPosition at the end") << true << "SetPosition" << qlonglong(60000000) << false << 60;
        QTest::newRow("SetPosition of an earlier lesson") << true << "SetPosition" << qlonglong(42000000) << true << -1;
        QTest::newRow("SetPosition before the start") << true << "SetPosition" << qlonglong(-1) << false << -1;
        QTest::newRow("SetPosition past the end") << true << "SetPosition" << qlonglong(61000000) << false << -1;
    }
    void seekRequests()
    {
        QFETCH(bool, playing);
        QFETCH(QString, method);
        QFETCH(qlonglong, microseconds);
        QFETCH(bool, staleTrack);
        QFETCH(int, expected);
        MediaKeys keys(QDBusConnection::connectToBus(m_address, QStringLiteral("player")));
        QVERIFY(keys.available());
        keys.setTrack({QStringLiteral("earlier"), QString(), 60, QString()});
        // Kept so that the stale row can name a track that has since been replaced; the check
        // below makes sure the two ids really differ.
        const QString earlier = keys.trackId();
        if (playing) {
            keys.setTrack({QStringLiteral("lesson"), QStringLiteral("course"), 60, QString()});
            keys.setStatus(MediaKeys::Status::Playing);
            QVERIFY(keys.trackId() != earlier);
        }
        keys.setPosition(20, false);
        QSignalSpy seek(&keys, &MediaKeys::seekRequested);
        QVariantList args{microseconds};
        // SetPosition takes the track's object path before the position, while Seek takes the
        // offset alone.
        if (method == QLatin1String("SetPosition"))
            args.prepend(QVariant::fromValue(QDBusObjectPath(staleTrack ? earlier : keys.trackId())));
        // A request that is ignored still gets a normal reply, not an error, so the spy is what
        // tells the cases apart.
        QCOMPARE(call(keys.serviceName(), kPlayer, method, args).type(), QDBusMessage::ReplyMessage);
        if (expected < 0) {
            QCOMPARE(seek.count(), 0);
        } else {
            QCOMPARE(seek.count(), 1);
            QCOMPARE(seek.first().first().toInt(), expected);
        }
    }

    void rateVolumeAndTheirAnnouncements()
    {
        MediaKeys keys(QDBusConnection::connectToBus(m_address, QStringLiteral("player")));
        QVERIFY(keys.available());
        const QString service = keys.serviceName();
        QSignalSpy rate(&keys, &MediaKeys::rateRequested);
        QSignalSpy volume(&keys, &MediaKeys::volumeRequested);
        QSignalSpy pause(&keys, &MediaKeys::playPauseRequested);
        // Set expects its value as a D-Bus variant; the QDBusVariant wrapper keeps it from being
        // sent as a bare double, which would not match the method's signature.
        auto set = [&](const QString &name, double value) {
            return call(service, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"),
                        {kPlayer, name, QVariant::fromValue(QDBusVariant(value))})
                .type();
        };
        QCOMPARE(set(QStringLiteral("Rate"), 1.26), QDBusMessage::ReplyMessage);
        QCOMPARE(set(QStringLiteral("Rate"), 5.0), QDBusMessage::ReplyMessage);
        QCOMPARE(set(QStringLiteral("Rate"), 0.1), QDBusMessage::ReplyMessage);
        QCOMPARE(rate.count(), 3);
        // 1.26 passes through unrounded, while 5.0 and 0.1 are brought to the limits 2.0 and 0.5.
        QCOMPARE(rate.at(0).first().toDouble(), 1.26);
        QCOMPARE(rate.at(1).first().toDouble(), 2.0);
        QCOMPARE(rate.at(2).first().toDouble(), 0.5);
        // Rate 0 is MPRIS's pause, and only a playing lesson can pause.
        set(QStringLiteral("Rate"), 0.0);
        QCOMPARE(pause.count(), 0);
        keys.setTrack({QStringLiteral("lesson"), QString(), 60, QString()});
        keys.setStatus(MediaKeys::Status::Playing);
        set(QStringLiteral("Rate"), 0.0);
        QCOMPARE(pause.count(), 1);
        // The zero rates turned into a pause request or nothing, and neither was clamped to 0.5
        // and reported as a rate.
        QCOMPARE(rate.count(), 3);
        set(QStringLiteral("Volume"), -0.5);
        set(QStringLiteral("Volume"), 1.5);
        QCOMPARE(volume.count(), 2);
        QCOMPARE(volume.at(0).first().toDouble(), 0.0);
        QCOMPARE(volume.at(1).first().toDouble(), 1.0);
        // Nothing changes until the window says so; then the desktop hears it.
        QCOMPARE(property(service, QStringLiteral("Rate")).toDouble(), 1.0);
        keys.setRate(1.5);
        keys.setVolume(0.8);
        QCOMPARE(property(service, QStringLiteral("Rate")).toDouble(), 1.5);
        QCOMPARE(property(service, QStringLiteral("Volume")).toDouble(), 0.8);

        // A jump is announced with Seeked; the steady second-by-second progress is not.
        QDBusConnection probe = QDBusConnection::connectToBus(m_address, QStringLiteral("probe"));
        Listener listener;
        QVERIFY(probe.connect(service, QStringLiteral("/org/mpris/MediaPlayer2"), kPlayer, QStringLiteral("Seeked"), &listener,
                              SLOT(seeked(qlonglong))));
        keys.setPosition(5, false);
        keys.setPosition(33, true);
        // The signal crosses the bus and arrives through the event loop, hence the retrying
        // compare. The exact list also shows that the move to 5 was not announced: 33 seconds is
        // 33000000 microseconds.
        QTRY_COMPARE(listener.positions, QList<qlonglong>{33000000});
        QCOMPARE(property(service, QStringLiteral("Position")).toLongLong(), qlonglong(33000000));
        keys.setPosition(34, false);
        // An absent signal cannot be waited for, so a stray one gets 200 ms to arrive before the
        // count is checked.
        QTest::qWait(200);
        QCOMPARE(listener.positions.size(), 1);

        // Stopped: no track, nothing to seek.
        keys.setStatus(MediaKeys::Status::Stopped);
        keys.setTrack({});
        QCOMPARE(keys.trackId(), QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack"));
        QCOMPARE(property(service, QStringLiteral("CanSeek")).toBool(), false);
    }

    void withoutBusNothingHappens()
    {
        MediaKeys keys(QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("none")));
        QVERIFY(!keys.available());
        keys.setStatus(MediaKeys::Status::Playing);
        keys.setTrack({QStringLiteral("x"), QString(), 0, QString()});
        keys.setPosition(3, true);
        keys.setRate(1.5);
        // The setters still keep their state without a bus, so the getters answer as usual.
        QCOMPARE(keys.statusText(), QStringLiteral("Playing"));
        QCOMPARE(keys.rate(), 1.5);
        QDBusConnection::disconnectFromBus(QStringLiteral("none"));
    }
};

// The moc include after this is needed because the Q_OBJECT classes are declared in a source file,
// not in a header.
VL_TEST_MAIN(TestMediaKeys)
#include "tst_mediakeys.moc"
