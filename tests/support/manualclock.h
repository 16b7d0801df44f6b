#pragma once
// A clock for exam tests: "now" only moves when the test says so, and every second it moves
// fires the ticks of the countdowns that are running, as their timers would.
#include <QList>
#include <QPointer>

#include "core/exam.h"

namespace vltest {

class ManualTicks : public TickSource
{
    Q_OBJECT
public:
    using TickSource::TickSource;
    void start() override { m_active = true; }
    void stop() override { m_active = false; }
    bool isActive() const override { return m_active; }
    void fire() { emit tick(); }

private:
    bool m_active = false;
};

class ManualClock : public ExamClock
{
public:
    explicit ManualClock(qint64 now = 1700000000) : m_now(now) {}

    qint64 now() const override { return m_now; }
    TickSource *makeTicks(QObject *parent) const override
    {
        auto *ticks = new ManualTicks(parent);
        m_ticks.append(ticks);
        return ticks;
    }
    void setNow(qint64 now) { m_now = now; }
    // Moves on second by second; each second ticks every running countdown once.
    void advance(int seconds)
    {
        for (int i = 0; i < seconds; ++i) {
            ++m_now;
            const QList<QPointer<ManualTicks>> ticks = m_ticks;
            for (const QPointer<ManualTicks> &t : ticks) {
                if (t && t->isActive())
                    t->fire();
            }
        }
    }
    // Running countdowns.
    int active() const
    {
        int n = 0;
        for (const QPointer<ManualTicks> &t : m_ticks)
            n += t && t->isActive();
        return n;
    }

private:
    qint64 m_now;
    mutable QList<QPointer<ManualTicks>> m_ticks;
};

} // namespace vltest
