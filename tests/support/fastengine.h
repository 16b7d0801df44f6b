#pragma once
// The engine's seams for tests of its behaviour, not of its timing: the null sound device on a
// clock that runs kEngineSpeedUp times faster than real time, so a lesson plays out in a
// fraction of its length and no sound server is needed. What a test times against the real
// output (lip sync, the speed, the device's choice) stays on the real engine.
#include <QTest>

#include <memory>

#include "player/engineclock.h"
#include "player/engineseams.h"
#include "player/nullsounddevice.h"

namespace vltest {

// Fast enough to matter, slow enough that the sanitized build (-O1) still decodes the test
// lessons in time on two cores. ThreadSanitizer slows the engine several times: real time there.
#if defined(__SANITIZE_THREAD__)
constexpr double kEngineSpeedUp = 1.0;
#else
constexpr double kEngineSpeedUp = 4.0;
#endif

// Far beyond any wait on a clock that runs at least at real time.
constexpr int kClockWaitLimitMs = 60000;

struct FastEngine
{
    std::shared_ptr<ScaledClock> clock = std::make_shared<ScaledClock>(kEngineSpeedUp);
    std::shared_ptr<NullSoundOutput> sound;
    explicit FastEngine(bool record = false) : sound(std::make_shared<NullSoundOutput>(record)) {}
    EngineSeams seams() const { return {clock, sound}; }
};

// Waits until `seconds` passed on the engine's clock (events are handled meanwhile); false
// when a minute of real time passed first.
inline bool waitOnClock(const EngineClock &clock, double seconds)
{
    const double until = clock.now() + seconds;
    return QTest::qWaitFor([&] { return clock.now() >= until; }, kClockWaitLimitMs);
}

} // namespace vltest
