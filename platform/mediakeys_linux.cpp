// MPRIS: the two interfaces desktops use to find players and send them media keys.
#include "platform/mediakeys.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QStringList>
#include <QVariantMap>

namespace {
const QString kObjectPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kRootInterface = QStringLiteral("org.mpris.MediaPlayer2");
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kServiceBase = QStringLiteral("org.mpris.MediaPlayer2.veltorin");
// Track id of the one lesson that can play; MPRIS needs an object path here.
const QString kTrackId = QStringLiteral("/org/veltorin/lesson");
} // namespace

class MprisRoot : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ canQuit)
    Q_PROPERTY(bool CanRaise READ canRaise)
    Q_PROPERTY(bool HasTrackList READ hasTrackList)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QStringList SupportedUriSchemes READ none)
    Q_PROPERTY(QStringList SupportedMimeTypes READ none)
public:
    explicit MprisRoot(MediaKeys *keys)
        : QDBusAbstractAdaptor(keys)
        , m_keys(keys)
    {
    }
    bool canQuit() const { return false; }
    bool canRaise() const { return true; }
    bool hasTrackList() const { return false; }
    QString identity() const { return QCoreApplication::applicationName(); }
    QStringList none() const { return {}; }

public slots:
    void Raise() { emit m_keys->raiseRequested(); }
    void Quit() {}

private:
    MediaKeys *m_keys;
};

class MprisPlayer : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Rate READ one)
    Q_PROPERTY(double MinimumRate READ one)
    Q_PROPERTY(double MaximumRate READ one)
    Q_PROPERTY(double Volume READ one)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(bool CanGoNext READ no)
    Q_PROPERTY(bool CanGoPrevious READ no)
    Q_PROPERTY(bool CanPlay READ canPlay)
    Q_PROPERTY(bool CanPause READ canPlay)
    Q_PROPERTY(bool CanSeek READ no)
    Q_PROPERTY(bool CanControl READ yes)
public:
    explicit MprisPlayer(MediaKeys *keys)
        : QDBusAbstractAdaptor(keys)
        , m_keys(keys)
    {
    }
    QString playbackStatus() const { return m_keys->statusText(); }
    QVariantMap metadata() const
    {
        QVariantMap map;
        map.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(kTrackId)));
        if (!m_keys->title().isEmpty())
            map.insert(QStringLiteral("xesam:title"), m_keys->title());
        return map;
    }
    double one() const { return 1.0; }
    qlonglong position() const { return 0; }
    bool no() const { return false; }
    bool yes() const { return true; }
    bool canPlay() const { return m_keys->status() != MediaKeys::Status::Stopped; }

public slots:
    void PlayPause() { emit m_keys->playPauseRequested(); }
    void Play()
    {
        if (m_keys->status() == MediaKeys::Status::Paused)
            emit m_keys->playPauseRequested();
    }
    void Pause()
    {
        if (m_keys->status() == MediaKeys::Status::Playing)
            emit m_keys->playPauseRequested();
    }
    void Stop() { Pause(); }
    void Next() {}
    void Previous() {}
    void Seek(qlonglong) {}
    void SetPosition(const QDBusObjectPath &, qlonglong) {}
    void OpenUri(const QString &) {}

private:
    MediaKeys *m_keys;
};

MediaKeys::MediaKeys(QObject *parent)
    : MediaKeys(QDBusConnection::sessionBus(), parent)
{
}

MediaKeys::MediaKeys(const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , m_connection(bus.name())
{
    QDBusConnection connection(bus);
    if (!connection.isConnected())
        return;
    new MprisRoot(this);
    new MprisPlayer(this);
    if (!connection.registerObject(kObjectPath, this, QDBusConnection::ExportAdaptors))
        return;
    // A second running copy takes its own instance name, as MPRIS allows.
    m_service = kServiceBase;
    if (!connection.registerService(m_service)) {
        m_service = kServiceBase + QStringLiteral(".instance") + QString::number(QCoreApplication::applicationPid());
        if (!connection.registerService(m_service)) {
            connection.unregisterObject(kObjectPath);
            m_service.clear();
            return;
        }
    }
    m_available = true;
}

MediaKeys::~MediaKeys()
{
    if (!m_available)
        return;
    QDBusConnection connection(m_connection);
    connection.unregisterService(m_service);
    connection.unregisterObject(kObjectPath);
}

QString MediaKeys::statusText() const
{
    switch (m_status) {
    case Status::Playing:
        return QStringLiteral("Playing");
    case Status::Paused:
        return QStringLiteral("Paused");
    case Status::Stopped:
        break;
    }
    return QStringLiteral("Stopped");
}

void MediaKeys::setStatus(Status status)
{
    if (status == m_status)
        return;
    m_status = status;
    announce(QStringLiteral("PlaybackStatus"));
}

void MediaKeys::setTitle(const QString &title)
{
    if (title == m_title)
        return;
    m_title = title;
    announce(QStringLiteral("Metadata"));
}

void MediaKeys::announce(const QString &property)
{
    if (!m_available)
        return;
    QVariantMap changed;
    if (property == QLatin1String("PlaybackStatus")) {
        changed.insert(property, statusText());
        changed.insert(QStringLiteral("CanPlay"), m_status != Status::Stopped);
        changed.insert(QStringLiteral("CanPause"), m_status != Status::Stopped);
    } else {
        changed.insert(property, findChild<MprisPlayer *>()->metadata());
    }
    QDBusMessage signal = QDBusMessage::createSignal(kObjectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    signal << kPlayerInterface << changed << QStringList();
    QDBusConnection(m_connection).send(signal);
}

#include "mediakeys_linux.moc"
