#pragma once
#include <QObject>
#include <QString>
#include <QStringList>

class QDBusConnection;

// The desktop's media keys and media controls. On Linux they reach players through MPRIS
// (org.mpris.MediaPlayer2 on the session bus): play/pause, seeking, the speed steps, the
// volume, and what plays (titles, length, picture). Without a session bus this object keeps
// its values, says nothing, and available() is false.
class MediaKeys : public QObject
{
    Q_OBJECT
public:
    enum class Status { Stopped, Playing, Paused };

    // What the desktop shows of the lesson that plays.
    struct Track
    {
        QString title;   // the lesson's title
        QString album;   // the course's title
        int seconds = 0; // length
        QString artPath; // the course picture file, empty without one
    };

    // The speed steps of the footer's speed control, as rates.
    static constexpr double kMinimumRate = 0.5;
    static constexpr double kMaximumRate = 2.0;

    explicit MediaKeys(QObject *parent = nullptr);
    // Registers on the given bus instead of the session bus (tests use their own).
    MediaKeys(const QDBusConnection &bus, QObject *parent = nullptr);
    ~MediaKeys() override;

    bool available() const { return m_available; }
    QString serviceName() const { return m_service; }

    void setStatus(Status status);
    Status status() const { return m_status; }
    QString statusText() const;

    // A lesson started (a new track id) or, with an empty title, none plays any more.
    void setTrack(const Track &track);
    const Track &track() const { return m_track; }
    // The MPRIS track id of what plays: a new one per lesson, "NoTrack" without one.
    QString trackId() const;
    // Whole seconds into the lesson; jumped (after a seek) tells the desktop it moved.
    void setPosition(int second, bool jumped);
    int position() const { return m_position; }
    void setRate(double rate);
    double rate() const { return m_rate; }
    // 0..1, the volume slider's position.
    void setVolume(double volume);
    double volume() const { return m_volume; }

signals:
    // The play/pause key was pressed (or a desktop control asked to play or pause).
    void playPauseRequested();
    // A desktop control asked to bring the window forward.
    void raiseRequested();
    // A desktop control asked to move to this second of the lesson.
    void seekRequested(int second);
    // ... to play at this rate (within the minimum and maximum rate).
    void rateRequested(double rate);
    // ... to set the volume (0..1).
    void volumeRequested(double volume);

private:
    friend class MprisPlayer;
    void announce(const QStringList &properties);
    void sendSeeked();
    // Desktop requests, after the checks MPRIS asks for (MprisPlayer calls these).
    void seekBy(qint64 offsetUs);
    void seekTo(const QString &trackId, qint64 positionUs);
    void requestRate(double rate);
    void requestVolume(double volume);

    bool m_available = false;
    QString m_service;
    QString m_connection; // name of the bus connection in use
    Status m_status = Status::Stopped;
    Track m_track;
    quint32 m_trackNumber = 0; // counts lessons, so every lesson has its own track id
    int m_position = 0;
    double m_rate = 1.0;
    double m_volume = 0.5;
};
