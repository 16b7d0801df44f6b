#pragma once
#include "player/sounddevice.h"

// The sound server's output through Qt Multimedia (QAudioOutput in push mode): the engine's
// own unless it is given another.
class QtSoundOutput final : public SoundOutput
{
public:
    // The device named by setting adevice (the default one otherwise), in its preferred format
    // with the settings applied.
    SoundChoice choose(const Config &config, int channels) const override;
    std::unique_ptr<SoundDevice> open(const SoundChoice &choice, const EngineClock &clock) override;
    void prepare() override;
};
