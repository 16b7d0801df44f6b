// MPRIS: the two interfaces desktops use to find players, show what plays and control it.
#include "platform/mediakeys.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include "buildconfig.h"

namespace {
// Registration, the change signal and the destructor have to name the same path, or desktops would
// watch an object that isn't there.
const QString kObjectPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kRootInterface = QStringLiteral("org.mpris.MediaPlayer2");
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kServiceBase = QStringLiteral("org.mpris.MediaPlayer2.veltorin");
constexpr qint64 kMicroseconds = 1000000; // MPRIS counts time in microseconds
} // namespace

// Qt exports the properties and public slots under the interface named in the class info, so their
// names are the names on the bus and can't be changed freely. Raise only passes the request on as
// a signal; Quit is empty, in line with canQuit.
class MprisRoot : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ canQuit)
    Q_PROPERTY(bool CanRaise READ canRaise)
    Q_PROPERTY(bool HasTrackList READ hasTrackList)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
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
    // The desktop entry's name without ".desktop": widgets take the icon and name from it.
    QString desktopEntry() const { return QStringLiteral(VELTORIN_APP_ID); }
    QStringList none() const { return {}; }

public slots:
    void Raise() { emit m_keys->raiseRequested(); }
    void Quit() {}

private:
    MediaKeys *m_keys;
};

// Holds no values of its own: reads go straight to MediaKeys, and writes go through its request
// methods, which only emit signals. A rate set from the desktop therefore reads back changed only
// after the program has called MediaKeys::setRate.
class MprisPlayer : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Rate READ rate WRITE setRate)
    Q_PROPERTY(double MinimumRate READ minimumRate)
    Q_PROPERTY(double MaximumRate READ maximumRate)
    Q_PROPERTY(double Volume READ volume WRITE setVolume)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(bool CanGoNext READ no)
    Q_PROPERTY(bool CanGoPrevious READ no)
    Q_PROPERTY(bool CanPlay READ loaded)
    Q_PROPERTY(bool CanPause READ loaded)
    Q_PROPERTY(bool CanSeek READ loaded)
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
        // Sent even without a lesson, when trackId gives the NoTrack path. The wrapper makes it an
        // object path on the bus instead of a plain string.
        map.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(m_keys->trackId())));
        const MediaKeys::Track &track = m_keys->track();
        if (track.title.isEmpty())
            return map;
        map.insert(QStringLiteral("xesam:title"), track.title);
        if (!track.album.isEmpty())
            map.insert(QStringLiteral("xesam:album"), track.album);
        // A length of 90 seconds goes out as 90000000; without a length the key is left out.
        if (track.seconds > 0)
            map.insert(QStringLiteral("mpris:length"), qlonglong(track.seconds) * kMicroseconds);
        if (!track.artPath.isEmpty())
            map.insert(QStringLiteral("mpris:artUrl"), QUrl::fromLocalFile(track.artPath).toString(QUrl::FullyEncoded));
        return map;
    }
    double rate() const { return m_keys->rate(); }
    void setRate(double rate) { m_keys->requestRate(rate); }
    double minimumRate() const { return MediaKeys::kMinimumRate; }
    double maximumRate() const { return MediaKeys::kMaximumRate; }
    double volume() const { return m_keys->volume(); }
    void setVolume(double volume) { m_keys->requestVolume(volume); }
    qlonglong position() const { return qlonglong(m_keys->position()) * kMicroseconds; }
    bool no() const { return false; }
    bool yes() const { return true; }
    // Backs CanPlay, CanPause and CanSeek, which is why setStatus announces these three along with
    // the status.
    bool loaded() const { return m_keys->status() != MediaKeys::Status::Stopped; }

public slots:
    void PlayPause() { emit m_keys->playPauseRequested(); }
    // The program gets one signal for both directions, so it is sent only when paused; while
    // playing it could pause the lesson instead.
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
    void Seek(qlonglong offset) { m_keys->seekBy(offset); }
    void SetPosition(const QDBusObjectPath &track, qlonglong position) { m_keys->seekTo(track.path(), position); }
    void OpenUri(const QString &) {}

signals:
    void Seeked(qlonglong position);

private:
    MediaKeys *m_keys;
};

MediaKeys::MediaKeys(QObject *parent)
    : MediaKeys(QDBusConnection::sessionBus(), parent)
{
}

// Every early return leaves m_available false, which keeps announce, sendSeeked and the destructor
// off the bus. The adaptors are made before the object is registered, since ExportAdaptors exports
// this object's adaptors, and the object before the service name, so whoever sees the name appear
// finds the object there.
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
        // With process id 4321 the second name tried ends in .veltorin.instance4321.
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

void MediaKeys::sendSeeked()
{
    // Available means the constructor made the player adaptor, so findChild can't return null
    // here.
    if (m_available)
        emit findChild<MprisPlayer *>()->Seeked(qlonglong(m_position) * kMicroseconds);
}

// Reads each value back through the adaptor's property of that name, so callers must store the new
// value first and spell the name as in Q_PROPERTY; an unknown name would give an invalid variant.
void MediaKeys::announce(const QStringList &properties)
{
    if (!m_available)
        return;
    const auto *player = findChild<MprisPlayer *>();
    QVariantMap changed;
    for (const QString &name : properties)
        changed.insert(name, player->property(name.toLatin1().constData()));
    QDBusMessage signal = QDBusMessage::createSignal(kObjectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    // The last list is for properties that changed without their value being sent; it is empty
    // because the map carries the values.
    signal << kPlayerInterface << changed << QStringList();
    QDBusConnection(m_connection).send(signal);
}

#include "mediakeys_linux.moc"
