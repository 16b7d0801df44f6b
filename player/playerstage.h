#pragma once
#include <QtGlobal>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>

extern "C" {
#include <libavutil/rational.h>
}

struct AVFrame;
class AvClock;
class FrameMailbox;
class PlayerHost;
class SoundDevice;

// A frame's media time in seconds; NaN without a timestamp.
double frameSeconds(int64_t ts, AVRational tb);

// What the player thread holds out of the frame queues.
struct StageFrames
{
    std::deque<AVFrame *> pictures; // waiting for their time, in presentation order
    std::deque<AVFrame *> held;     // sound taken while awaiting the first picture after a seek
    AVFrame *sound = nullptr;       // sound being written
    qint64 soundDone = 0;           // sample frames of it written
    double soundMedia = 0;          // its media time
    double soundPerFrame = 0;       // media seconds per sample frame
    qint64 silence = 0;             // sample frames of silence to write before it
    double silenceMedia = 0;
    double silencePerFrame = 0;
    qint64 realEnd = 0;             // frame index just after the last lesson sound written
    qint64 lastHeard = -1;          // the device's last report and when it moved
    double lastHeardWall = 0;
    double screenWaitSince = -1;    // when a due picture began to wait for the screen
    bool screenBusy = false;        // a due picture waits for the screen
};

// The player thread's stage and its steps: the pictures go to the screen (the frame mailbox)
// as their time comes on the clock, the sound to the device, with silence over its gaps.
// Player thread only; times are on the engine's clock.
class PlayerStage : public StageFrames
{
public:
    // awaitingPicture is the player's: the first picture after a start or a seek clears it.
    PlayerStage(PlayerHost *host, FrameMailbox *mailbox, std::atomic<bool> &awaitingPicture, int sampleRate)
        : m_host(host), m_mailbox(mailbox), m_awaitingPicture(awaitingPicture), m_sampleRate(sampleRate)
    {
    }
    ~PlayerStage() { drop(); }
    PlayerStage(const PlayerStage &) = delete;
    PlayerStage &operator=(const PlayerStage &) = delete;

    // Frees what it holds and starts afresh.
    void drop();
    bool empty() const { return pictures.empty() && held.empty() && !sound && silence == 0; }
    // Hands a picture to the screen now (ownership passes).
    void present(AVFrame *frame);
    // Hands out the pictures that are due; on the painter path a due picture waits while the
    // screen has not taken the one before it.
    void presentDue(AvClock &clock, double wall, bool painterPath);
    // Takes a sound frame (ownership passes) to be written next, with the silence before it;
    // with dropPast, sound wholly before where the next sound lands is dropped.
    void beginSound(AvClock &clock, AVFrame *frame, double wall, bool dropPast);
    // Writes what the device takes; true when sound still waits for room.
    bool writeSound(AvClock &clock, SoundDevice *out);
    // Takes the next queued frame of a kind without waiting (null when there is none) and
    // the queue generation it belongs to.
    using Take = std::function<AVFrame *(unsigned *generation, bool picture)>;
    // Moves the queued frames of this generation onto the stage: pictures as they come, sound
    // when the device has taken what came before (withAudio: the lesson has a sound device).
    void takeFrames(AvClock &clock, double wall, unsigned generation, bool withAudio, const Take &tryTake);
    // A device that holds sound but has not played any of it for a while gets silence behind it;
    // true when sound still waits for room.
    bool unstall(AvClock &clock, SoundDevice *out, double wall);

private:
    PlayerHost *const m_host;
    FrameMailbox *const m_mailbox;
    std::atomic<bool> &m_awaitingPicture;
    const int m_sampleRate;
};
