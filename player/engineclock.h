#pragma once
#include <chrono>
#include <cmath>

// The engine's one time source: the player's clock, its timed waits and the seek ring's times
// are on it. The real engine runs on the steady clock; tests of behaviour (not of timing) run
// it faster than real time, with every wait shortened to match, so a lesson plays out in a
// fraction of its length. Network time-outs and the download's polls stay on real time.
class EngineClock
{
public:
    virtual ~EngineClock() = default;
    // Seconds on this clock; any thread.
    virtual double now() const = 0;
    // The real time a wait of `onClock` on this clock takes; any thread.
    virtual std::chrono::microseconds realWait(std::chrono::microseconds onClock) const = 0;
};

// The steady clock, shared by every thread of the program.
class SteadyClock final : public EngineClock
{
public:
    static double seconds()
    {
        using namespace std::chrono;
        return duration<double>(steady_clock::now().time_since_epoch()).count();
    }
    double now() const override { return seconds(); }
    std::chrono::microseconds realWait(std::chrono::microseconds onClock) const override { return onClock; }
};

// The steady clock run `factor` times faster from the moment it is made: a second on it passes
// in 1/factor real seconds, and so do its waits.
class ScaledClock final : public EngineClock
{
public:
    explicit ScaledClock(double factor) : m_factor(factor > 0 ? factor : 1.0), m_origin(SteadyClock::seconds()) {}
    double factor() const { return m_factor; }
    double now() const override { return m_origin + (SteadyClock::seconds() - m_origin) * m_factor; }
    std::chrono::microseconds realWait(std::chrono::microseconds onClock) const override
    {
        return std::chrono::microseconds(std::llround(double(onClock.count()) / m_factor));
    }

private:
    const double m_factor;
    const double m_origin;
};
