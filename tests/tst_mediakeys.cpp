#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QProcess>
#include <QSignalSpy>

#include "platform/mediakeys.h"
#include "tests/support/testenv.h"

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
        QDBusConnection probe = QDBusConnection::connectToBus(m_address, QStringLiteral("probe"));
        QDBusMessage message = QDBusMessage::createMethodCall(service, QStringLiteral("/org/mpris/MediaPlayer2"), interface, method);
        message.setArguments(args);
        auto *watcher = new QDBusPendingCallWatcher(probe.asyncCall(message), this);
        QSignalSpy done(watcher, &QDBusPendingCallWatcher::finished);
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
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        return reply.arguments().first().value<QDBusVariant>().variant();
    }

private slots:
    void initTestCase()
    {
        m_daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!m_daemon.waitForStarted(5000))
            QSKIP("dbus-daemon is not installed");
        QVERIFY(m_daemon.waitForReadyRead(5000));
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        QVERIFY(!m_address.isEmpty());
    }
    void cleanupTestCase()
    {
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

        QCOMPARE(property(keys.serviceName(), QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Stopped"));
        keys.setTitle(QStringLiteral("درس اول"));
        keys.setStatus(MediaKeys::Status::Playing);
        QCOMPARE(property(keys.serviceName(), QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Playing"));
        const QVariant metadata = property(keys.serviceName(), QStringLiteral("Metadata"));
        const QDBusArgument argument = metadata.value<QDBusArgument>();
        QVariantMap map;
        argument >> map;
        QCOMPARE(map.value(QStringLiteral("xesam:title")).toString(), QStringLiteral("درس اول"));

        // Pause from a desktop control only asks while playing.
        call(keys.serviceName(), QStringLiteral("org.mpris.MediaPlayer2.Player"), QStringLiteral("Pause"));
        QCOMPARE(pressed.count(), 2);
        keys.setStatus(MediaKeys::Status::Paused);
        call(keys.serviceName(), QStringLiteral("org.mpris.MediaPlayer2.Player"), QStringLiteral("Pause"));
        QCOMPARE(pressed.count(), 2);
        QCOMPARE(property(keys.serviceName(), QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Paused"));

        // A second copy of the program takes its own instance name.
        MediaKeys second(QDBusConnection::connectToBus(m_address, QStringLiteral("second")));
        QVERIFY(second.available());
        QVERIFY(second.serviceName().startsWith(QStringLiteral("org.mpris.MediaPlayer2.veltorin.instance")));
    }

    void withoutBusNothingHappens()
    {
        MediaKeys keys(QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("none")));
        QVERIFY(!keys.available());
        keys.setStatus(MediaKeys::Status::Playing);
        keys.setTitle(QStringLiteral("x"));
        QCOMPARE(keys.statusText(), QStringLiteral("Playing"));
        QDBusConnection::disconnectFromBus(QStringLiteral("none"));
    }
};

VL_TEST_MAIN(TestMediaKeys)
#include "tst_mediakeys.moc"
