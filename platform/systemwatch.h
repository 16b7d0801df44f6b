#pragma once
#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <QTimer>

#include <functional>
#include <memory>

// What the system says that the night downloads must follow: that the machine woke from
// sleep (the window's timer counts monotonic time, which stood still meanwhile), and that the
// connection is metered. It also holds the system awake while a night transfer runs (never
// the display). Linux: logind and NetworkManager on the system bus; Windows: the power
// broadcast and the thread execution state. Where a facility is missing, nothing happens.
class SystemWatch : public QObject
{
    Q_OBJECT
public:
    // The clocks the sleep fallback compares, in milliseconds: the wall clock goes on while the
    // machine sleeps, the monotonic one stands still. A seam, so a test sleeps in no time.
    struct Clocks
    {
        std::function<qint64()> wallMs;
        std::function<qint64()> monoMs;
    };
    static Clocks systemClocks();

    explicit SystemWatch(QObject *parent = nullptr);
    SystemWatch(Clocks clocks, int wallCheckMs, QObject *parent = nullptr);
    ~SystemWatch() override;

    bool metered() const { return m_metered; }
    // Keeps the system from sleeping while on (a sleep inhibitor, the display not included).
    void setHoldSleep(bool on);
    bool holdSleep() const { return m_hold; }

    // How often the wall clock is compared with the monotonic one, and how far apart they may
    // drift before it counts as a sleep (the fallback where no sleep signal comes).
    static constexpr int kWallCheckMs = 60000;
    static constexpr qint64 kWallSlackMs = 30000;

signals:
    void resumed();
    void meteredChanged(bool metered);

private slots:
    // logind's signal: true before the machine sleeps, false after it woke.
    void prepareForSleep(bool sleeping);
    void networkPropertiesChanged(const QString &interface, const QVariantMap &changed, const QStringList &invalidated);

private:
    void startPlatform();
    void applyHold(bool on);
    void setMetered(bool metered);
    void checkWallClock();

    struct Native;
    Native *m_native = nullptr; // made and deleted by the platform side
    bool m_metered = false;
    bool m_hold = false;
    const Clocks m_clocks;
    QTimer m_wallCheck;
    // The two clocks' readings at the last check (or wake).
    qint64 m_wallAt = 0;
    qint64 m_monoAt = 0;
};
