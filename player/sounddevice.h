#pragma once
#include <QAudio>
#include <QAudioDeviceInfo>
#include <QAudioFormat>
#include <QByteArray>

#include <memory>

class Config;
class EngineClock;

// Where a lesson's sound goes and in which format, as the settings choose it: the device
// (setting adevice), the format (arate, asample, amono) and the sample format name the sound
// graph converts to.
struct SoundChoice
{
    QAudioDeviceInfo device;
    QAudioFormat format;
    QByteArray sampleName;
    int channels = 0;
};

// The settings applied to a device's preferred format for a lesson of `channels` channels.
SoundChoice chooseSound(const Config &config, int channels, const QAudioDeviceInfo &device, QAudioFormat preferred);

// The sound device the player thread writes to, in sample frames of the chosen format: what the
// clock needs to know (frames still held) and what a seek needs (dropping what it holds).
// Used by the player thread only.
class SoundDevice
{
public:
    explicit SoundDevice(const QAudioFormat &format);
    virtual ~SoundDevice() = default;
    SoundDevice(const SoundDevice &) = delete;
    SoundDevice &operator=(const SoundDevice &) = delete;

    // Starts empty and playing; false when the device refused.
    virtual bool start() = 0;
    // Drops what the device holds and starts again empty.
    virtual bool restart() = 0;
    virtual void suspend() = 0;
    virtual void resume() = 0;
    virtual bool suspended() const = 0;
    // NoError or UnderrunError while it plays; anything else ends the lesson's sound.
    virtual QAudio::Error error() const = 0;
    // Sample frames written but not yet played.
    virtual qint64 held() const = 0;
    // Sample frames it takes now.
    virtual qint64 room() const = 0;
    // Writes up to frames sample frames; returns the frames taken.
    virtual qint64 write(const char *data, qint64 frames) = 0;
    // Drops what it holds and stops.
    virtual void stop() = 0;

    // Writes up to frames sample frames of silence (at most a block at a time).
    qint64 writeSilence(qint64 frames);
    int bytesPerFrame() const { return m_bytesPerFrame; }

private:
    const int m_bytesPerFrame;
    const char m_silence;
    QByteArray m_zeros;
};

// The engine's way to the sound: it chooses the format for a lesson (engine thread) and opens
// the device for it (player thread). Outlives every Player that uses it.
class SoundOutput
{
public:
    virtual ~SoundOutput() = default;
    virtual SoundChoice choose(const Config &config, int channels) const = 0;
    // A device for the choice, not started yet; the clock is the engine's.
    virtual std::unique_ptr<SoundDevice> open(const SoundChoice &choice, const EngineClock &clock) = 0;
    // Brings the sound system's client up on the calling thread (the engine's, which has an
    // event loop for its notices) before any lookup runs on a thread of its own.
    virtual void prepare() {}
};

// Device buffer in sample frames: 213 ms at 48 kHz.
constexpr int kSoundDeviceFrames = 10240;
