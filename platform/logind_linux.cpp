/*
 * Sends logind's Inhibit call over the system bus and hands the returned descriptor to the
 * caller's callback when the reply arrives.
 */
#include "platform/logind_linux.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace Logind {

const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kInterface = QStringLiteral("org.freedesktop.login1.Manager");

void inhibit(const QString &what, const QString &why, QObject *context,
             std::function<void(QDBusUnixFileDescriptor)> done)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Inhibit"));
    call << what << QStringLiteral("Veltorin") << why << QStringLiteral("block");
    // As a child of context, the watcher is deleted with it and done never runs; without a
    // context, the handler below frees it.
    auto *watch = new QDBusPendingCallWatcher(bus.asyncCall(call), context);
    QObject::connect(watch, &QDBusPendingCallWatcher::finished, watch,
                     [done = std::move(done)](QDBusPendingCallWatcher *w) {
                         QDBusPendingReply<QDBusUnixFileDescriptor> reply = *w;
                         // The descriptor closes with its last copy, so done must keep one or the
                         // inhibitor ends.
                         if (!reply.isError())
                             done(reply.value());
                         w->deleteLater();
                     });
}

} // namespace Logind
