#include "platform/systemwatch.h"

SystemWatch::SystemWatch(QObject *parent)
    : QObject(parent)
{
    m_mono.start();
    m_wallAtMono = QDateTime::currentMSecsSinceEpoch();
    m_wallCheck.setInterval(kWallCheckMs);
    m_wallCheck.setTimerType(Qt::VeryCoarseTimer);
    connect(&m_wallCheck, &QTimer::timeout, this, &SystemWatch::checkWallClock);
    m_wallCheck.start();
    startPlatform();
}

void SystemWatch::checkWallClock()
{
    // The monotonic clock stands still while the machine sleeps; the wall clock does not.
    const qint64 mono = m_mono.restart();
    const qint64 wall = QDateTime::currentMSecsSinceEpoch();
    const qint64 drift = (wall - m_wallAtMono) - mono;
    m_wallAtMono = wall;
    if (drift > kWallSlackMs)
        emit resumed();
}

void SystemWatch::prepareForSleep(bool sleeping)
{
    if (!sleeping) {
        m_mono.restart();
        m_wallAtMono = QDateTime::currentMSecsSinceEpoch();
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
