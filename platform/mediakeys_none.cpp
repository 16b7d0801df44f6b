// Systems without a session bus: the play/pause key is left to the window itself, and what
// the media controls would show is only kept.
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

void MediaKeys::announce(const QStringList &) {}
void MediaKeys::sendSeeked() {}
