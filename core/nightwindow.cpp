#include "core/nightwindow.h"

#include <limits>

namespace {
// The margin after an edge at which the window is looked at again.
constexpr qint64 kAfterEdgeMs = 1000;
} // namespace

WindowState evaluateWindow(int from, int till, const QDateTime &now)
{
    const QDate today = now.date();
    const QDateTime start(today, QTime(from, 0), now.timeSpec());
    const QDateTime end = till >= 24 ? QDateTime(today.addDays(1), QTime(0, 0), now.timeSpec())
                                     : QDateTime(today, QTime(till, 0), now.timeSpec());
    WindowState state;
    state.open = start < now && now < end;
    if (state.open)
        state.recheckMs = now.msecsTo(end) + kAfterEdgeMs;
    else if (now <= start)
        state.recheckMs = now.msecsTo(start) + kAfterEdgeMs;
    else
        state.recheckMs = now.msecsTo(start.addDays(1)) + kAfterEdgeMs;
    return state;
}

SystemClock::SystemClock()
{
    m_timer.setSingleShot(true);
    // Edges are whole hours and the recheck lands a second past them: second precision is plenty.
    m_timer.setTimerType(Qt::VeryCoarseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        if (m_fire)
            m_fire();
    });
}

void SystemClock::arm(qint64 ms, std::function<void()> fire)
{
    m_fire = std::move(fire);
    // A day and a second at most, far inside the timer's range.
    m_timer.start(int(qBound<qint64>(0, ms, std::numeric_limits<int>::max())));
}

void SystemClock::disarm()
{
    m_timer.stop();
    m_fire = nullptr;
}
