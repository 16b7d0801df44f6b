#pragma once
#include <QDateTime>
#include <QTimer>

#include <functional>

// The nightly download window [from:00, till:00) of local time, both ends excluded. till 24
// means midnight at the end of the day.
struct WindowState
{
    bool open = false;
    // When to look again: one second after the next edge, so the decision is taken on the
    // right side of it even with a coarse timer.
    qint64 recheckMs = 0;
};

// from 0..23, till from + 1 .. 24 (the scheduler keeps them so).
WindowState evaluateWindow(int from, int till, const QDateTime &now);

// Time as the scheduler sees it: the local clock and one single-shot timer. The program uses
// SystemClock; tests drive a clock of their own across window edges in milliseconds.
class SchedulerClock
{
public:
    virtual ~SchedulerClock() = default;
    virtual QDateTime now() const = 0;
    // Calls fire once after ms milliseconds; replaces a timer armed before.
    virtual void arm(qint64 ms, std::function<void()> fire) = 0;
    virtual void disarm() = 0;
};

class SystemClock : public SchedulerClock
{
public:
    SystemClock();
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    void arm(qint64 ms, std::function<void()> fire) override;
    void disarm() override;

private:
    QTimer m_timer;
    std::function<void()> m_fire;
};
