#pragma once
#include <memory>

class EngineClock;
class SoundOutput;

// What the engine runs on that a test may replace: its clock and its sound output. Left empty,
// the steady clock and the sound server (Qt Multimedia), as the program plays.
struct EngineSeams
{
    std::shared_ptr<EngineClock> clock;
    std::shared_ptr<SoundOutput> sound;
};
