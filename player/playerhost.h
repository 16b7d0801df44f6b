#pragma once

// What the player needs from the engine that runs it.
class PlayerHost
{
public:
    // Any thread: the playback speed asked for (the clock's rate where no sound drives it).
    virtual double playbackSpeed() const = 0;
    // Player thread: the audio output failed (code and detail of the engine's error); the
    // player has stopped its loop, the host ends the play job.
    virtual void playerFailed(int code, int detail) = 0;

protected:
    ~PlayerHost() = default;
};
