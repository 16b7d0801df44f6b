/*
 * Reports wake-ups as resumed and metered changes as meteredChanged, and keeps the sleep hold's
 * state. A wake comes from the platform side through prepareForSleep or from a timer comparing two
 * clocks; both move the same baseline. Setters pass on real changes only.
 */
#include "platform/systemwatch.h"

#include <QElapsedTimer>

SystemWatch::Clocks SystemWatch::systemClocks()
{
    auto mono = std::make_shared<QElapsedTimer>();
    mono->start();
    return {[] { return QDateTime::currentMSecsSinceEpoch(); }, [mono] { return mono->elapsed(); }};
}

SystemWatch::SystemWatch(QObject *parent)
    : SystemWatch(systemClocks(), kWallCheckMs, parent)
{
}

SystemWatch::SystemWatch(Clocks clocks, int wallCheckMs, QObject *parent)
    : QObject(parent)
    , m_clocks(std::move(clocks))
{
    m_wallAt = m_clocks.wallMs();
    m_monoAt = m_clocks.monoMs();
    m_wallCheck.setInterval(wallCheckMs);
    m_wallCheck.setTimerType(Qt::VeryCoarseTimer);
    connect(&m_wallCheck, &QTimer::timeout, this, &SystemWatch::checkWallClock);
    m_wallCheck.start();
    startPlatform();
}

void SystemWatch::checkWallClock()
{
    // The monotonic clock stands still while the machine sleeps; the wall clock does not. A
    // wall clock set back (or nudged by time sync within the slack) is no sleep.
    const qint64 wall = m_clocks.wallMs();
    const qint64 mono = m_clocks.monoMs();
    // Ten minutes asleep between checks: wall +660000, monotonic +60000, drift 600000, over the
    // 30000 slack. A clock set back gives a negative drift.
    const qint64 drift = (wall - m_wallAt) - (mono - m_monoAt);
    m_wallAt = wall;
    m_monoAt = mono;
    if (drift > kWallSlackMs)
        emit resumed();
}

void SystemWatch::prepareForSleep(bool sleeping)
{
    // Moves the baseline past the sleep, so the next timer check does not report it again.
    if (!sleeping) {
        m_wallAt = m_clocks.wallMs();
        m_monoAt = m_clocks.monoMs();
        emit resumed();
    }
}
void SystemWatch::setMetered(bool metered)
{
    if (metered == m_metered)
        return;
    m_metered = metered;
    emit meteredChanged(metered);
}

void SystemWatch::setHoldSleep(bool on)
{
    if (on == m_hold)
        return;
    m_hold = on;
    applyHold(on);
}
