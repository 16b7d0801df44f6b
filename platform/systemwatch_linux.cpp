// Linux side: logind's PrepareForSleep and sleep inhibitor, NetworkManager's Metered property.
#include "platform/systemwatch.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QVariantMap>

namespace {
const QString kLoginService = QStringLiteral("org.freedesktop.login1");
const QString kLoginPath = QStringLiteral("/org/freedesktop/login1");
const QString kLoginInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString kNetworkService = QStringLiteral("org.freedesktop.NetworkManager");
const QString kNetworkPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString kNetworkInterface = QStringLiteral("org.freedesktop.NetworkManager");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

// NMMetered: 1 yes, 3 guessed yes; 0 unknown, 2 no, 4 guessed no.
bool isMetered(const QVariant &value)
{
    const uint v = value.canConvert<QDBusVariant>() ? value.value<QDBusVariant>().variant().toUInt() : value.toUInt();
    return v == 1 || v == 3;
}
} // namespace

struct SystemWatch::Native
{
    // The inhibitor holds while this descriptor is open.
    QDBusUnixFileDescriptor sleepLock;
    int generation = 0; // drops answers that arrive after a later change
};

SystemWatch::~SystemWatch()
{
    delete m_native;
}

void SystemWatch::startPlatform()
{
    m_native = new Native;
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return;
    bus.connect(kLoginService, kLoginPath, kLoginInterface, QStringLiteral("PrepareForSleep"), this,
                SLOT(prepareForSleep(bool)));
    bus.connect(kNetworkService, kNetworkPath, kPropertiesInterface, QStringLiteral("PropertiesChanged"), this,
                SLOT(networkPropertiesChanged(QString, QVariantMap, QStringList)));
    QDBusMessage get = QDBusMessage::createMethodCall(kNetworkService, kNetworkPath, kPropertiesInterface,
                                                      QStringLiteral("Get"));
    get << kNetworkInterface << QStringLiteral("Metered");
    auto *watch = new QDBusPendingCallWatcher(bus.asyncCall(get), this);
    connect(watch, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        QDBusPendingReply<QDBusVariant> reply = *w;
        if (!reply.isError())
            setMetered(isMetered(reply.value().variant()));
        w->deleteLater();
    });
}

void SystemWatch::networkPropertiesChanged(const QString &interface, const QVariantMap &changed, const QStringList &)
{
    if (interface == kNetworkInterface && changed.contains(QStringLiteral("Metered")))
        setMetered(isMetered(changed.value(QStringLiteral("Metered"))));
}

void SystemWatch::applyHold(bool on)
{
    Native &p = *m_native;
    const int generation = ++p.generation;
    if (!on) {
        p.sleepLock = QDBusUnixFileDescriptor(); // closing it gives the inhibitor back
        return;
    }
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return;
    QDBusMessage inhibit = QDBusMessage::createMethodCall(kLoginService, kLoginPath, kLoginInterface,
                                                          QStringLiteral("Inhibit"));
    inhibit << QStringLiteral("sleep") << QStringLiteral("Veltorin") << QStringLiteral("Downloading lessons")
            << QStringLiteral("block");
    auto *watch = new QDBusPendingCallWatcher(bus.asyncCall(inhibit), this);
    connect(watch, &QDBusPendingCallWatcher::finished, this, [this, generation](QDBusPendingCallWatcher *w) {
        QDBusPendingReply<QDBusUnixFileDescriptor> reply = *w;
        if (!reply.isError() && m_hold && m_native->generation == generation)
            m_native->sleepLock = reply.value(); // a stale one closes as the reply goes away
        w->deleteLater();
    });
}
