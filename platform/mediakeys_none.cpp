// Systems without a session bus: the play/pause key is left to the window itself.
#include "platform/mediakeys.h"

#include <QDBusConnection>

MediaKeys::MediaKeys(QObject *parent)
    : QObject(parent)
{
}

MediaKeys::MediaKeys(const QDBusConnection &, QObject *parent)
    : QObject(parent)
{
}

MediaKeys::~MediaKeys() = default;

QString MediaKeys::statusText() const
{
    return m_status == Status::Playing ? QStringLiteral("Playing")
                                       : m_status == Status::Paused ? QStringLiteral("Paused") : QStringLiteral("Stopped");
}

void MediaKeys::setStatus(Status status) { m_status = status; }
void MediaKeys::setTitle(const QString &title) { m_title = title; }
void MediaKeys::announce(const QString &) {}
