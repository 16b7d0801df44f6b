#pragma once
// A scheduler clock that stands still until the test moves it: the night window's edges are
// crossed in no time, and the timer fires exactly when its moment is passed.
#include <QDateTime>

#include <functional>

#include "core/nightwindow.h"

namespace vltest {

class ManualSchedulerClock : public SchedulerClock
{
public:
    explicit ManualSchedulerClock(const QDateTime &start) : m_now(start) {}

    QDateTime now() const override { return m_now; }
    void arm(qint64 ms, std::function<void()> fire) override
    {
        m_deadline = m_now.addMSecs(ms);
        m_fire = std::move(fire);
        m_armed = true;
    }
    void disarm() override
    {
        m_armed = false;
        m_fire = nullptr;
    }

    bool armed() const { return m_armed; }
    QDateTime deadline() const { return m_deadline; }
    // Moves time on by ms, firing the timer at its moment (again if it re-arms within the span).
    void advance(qint64 ms)
    {
        const QDateTime target = m_now.addMSecs(ms);
        while (m_armed && m_deadline <= target) {
            m_now = m_deadline;
            m_armed = false;
            auto fire = std::move(m_fire);
            m_fire = nullptr;
            fire();
        }
        m_now = target;
    }
    // The machine sleeps for ms: the wall clock goes on, but a timer counts monotonic time,
    // which stands still meanwhile, so its moment moves on by as much and nothing fires.
    void sleep(qint64 ms)
    {
        m_now = m_now.addMSecs(ms);
        if (m_armed)
            m_deadline = m_deadline.addMSecs(ms);
    }
    // Moves time on to the armed moment and fires it.
    void fireNow() { advance(m_now.msecsTo(m_deadline)); }

private:
    QDateTime m_now;
    QDateTime m_deadline;
    std::function<void()> m_fire;
    bool m_armed = false;
};

} // namespace vltest
