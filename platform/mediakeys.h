#pragma once
#include <QObject>
#include <QString>

class QDBusConnection;

// The desktop's global play/pause key. On Linux media keys reach players through MPRIS
// (org.mpris.MediaPlayer2 on the session bus); without a session bus this object does
// nothing and available() is false.
class MediaKeys : public QObject
{
    Q_OBJECT
public:
    enum class Status { Stopped, Playing, Paused };

    explicit MediaKeys(QObject *parent = nullptr);
    // Registers on the given bus instead of the session bus (tests use their own).
    MediaKeys(const QDBusConnection &bus, QObject *parent = nullptr);
    ~MediaKeys() override;

    bool available() const { return m_available; }
    QString serviceName() const { return m_service; }

    void setStatus(Status status);
    Status status() const { return m_status; }
    // Title of the lesson that plays, shown by the desktop's media controls.
    void setTitle(const QString &title);
    QString title() const { return m_title; }

    QString statusText() const;

signals:
    // The play/pause key was pressed (or a desktop control asked to play or pause).
    void playPauseRequested();
    // A desktop control asked to bring the window forward.
    void raiseRequested();

private:
    void announce(const QString &property);

    bool m_available = false;
    QString m_service;
    QString m_connection; // name of the bus connection in use
    Status m_status = Status::Stopped;
    QString m_title;
};
