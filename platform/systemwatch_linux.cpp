// Linux side: logind's PrepareForSleep and sleep inhibitor, NetworkManager's Metered property.
#include "platform/systemwatch.h"
#include "platform/logind_linux.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QVariantMap>

namespace {
const QString kNetworkService = QStringLiteral("org.freedesktop.NetworkManager");
const QString kNetworkPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString kNetworkInterface = QStringLiteral("org.freedesktop.NetworkManager");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

// NMMetered: 1 yes, 3 guessed yes; 0 unknown, 2 no, 4 guessed no.
bool isMetered(const QVariant &value)
{
    // Accepts the number bare or still wrapped in a D-Bus variant; a value that does not convert
    // becomes 0, which counts as not metered.
    const uint v = value.canConvert<QDBusVariant>() ? value.value<QDBusVariant>().variant().toUInt() : value.toUInt();
    return v == 1 || v == 3;
}
} // namespace

struct SystemWatch::Native
{
    // The inhibitor holds while this descriptor is open.
    QDBusUnixFileDescriptor sleepLock;
    // On, off, on makes three generations: a late answer to the first request carries 1 against 3
    // and is dropped, although the hold is on again.
    int generation = 0; // drops answers that arrive after a later change
};

SystemWatch::~SystemWatch()
{
    // Drops the descriptor too, so a hold still on ends with this object.
    delete m_native;
}

void SystemWatch::startPlatform()
{
    // Made before the bus check, because applyHold dereferences it even when there is no system
    // bus.
    m_native = new Native;
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return;
    bus.connect(Logind::kService, Logind::kPath, Logind::kInterface, QStringLiteral("PrepareForSleep"), this,
                SLOT(prepareForSleep(bool)));
    // Subscribed before the first value is asked for, so a change in between is not missed.
    bus.connect(kNetworkService, kNetworkPath, kPropertiesInterface, QStringLiteral("PropertiesChanged"), this,
                SLOT(networkPropertiesChanged(QString, QVariantMap, QStringList)));
    QDBusMessage get = QDBusMessage::createMethodCall(kNetworkService, kNetworkPath, kPropertiesInterface,
                                                      QStringLiteral("Get"));
    get << kNetworkInterface << QStringLiteral("Metered");
    // Asked without blocking the constructor. On an error, such as no NetworkManager, the metered
    // state stays as it was, false at first.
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
    // The signal carries the name of the interface whose properties changed, and only the changed
    // ones, so a map without Metered says nothing about it.
    if (interface == kNetworkInterface && changed.contains(QStringLiteral("Metered")))
        setMetered(isMetered(changed.value(QStringLiteral("Metered"))));
}

void SystemWatch::applyHold(bool on)
{
    Native &p = *m_native;
    // Switching off counts as well, which makes a request still under way stale.
    const int generation = ++p.generation;
    if (!on) {
        p.sleepLock = QDBusUnixFileDescriptor(); // closing it gives the inhibitor back
        return;
    }
    Logind::inhibit(QStringLiteral("sleep"), QStringLiteral("Downloading lessons"), this,
                    [this, generation](QDBusUnixFileDescriptor lock) {
                        if (m_hold && m_native->generation == generation)
                            m_native->sleepLock = lock; // a stale one closes as it goes out of scope
                    });
}
