#pragma once
#include <QObject>

class QSocketNotifier;

// The requests of the system or of a terminal to end the program: SIGTERM (logout,
// shutdown, a service manager), SIGHUP (the terminal went away) and SIGINT (Ctrl+C). They
// arrive as quitRequested on the thread that made this object (the user-interface thread),
// so the program ends the way closing its window does, with a lesson's stop steps, instead
// of being cut off. The handler only writes a byte to a socket pair, the one thing that is
// safe inside a signal handler; a notifier on the other end runs on the event loop. One
// object at a time; where these signals do not exist it never fires.
class QuitSignals : public QObject
{
    Q_OBJECT
public:
    explicit QuitSignals(QObject *parent = nullptr);
    ~QuitSignals() override;

    // The handlers are in place.
    bool installed() const { return m_notifier != nullptr; }

signals:
    void quitRequested(int signalNumber);

private:
    QSocketNotifier *m_notifier = nullptr;
};
