#pragma once
#include <QAudioFormat>
#include <QThread>

#include "player/engineclock.h"
#include "player/playerhost.h"
#include "player/sounddevice.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

struct AVFrame;
class AvClock;
class Config;
class FrameMailbox;

// The presentation thread: takes the filtered frames of the demux loop (sound and pictures in
// queues of their own, each in decoding order), writes the sound to the sound device as fast as it accepts it and hands each picture to
// the user interface (the frame mailbox) when its sound reaches the listener: the
// sound the device still holds is subtracted (AvClock), so the heard sound is the clock.
// Stretches of picture with no sound (before the sound starts, after it ends, a lesson
// without sound) are paced by the pictures' own timestamps on the engine's clock, which times
// every wait of this thread too. What it holds out of the queues is its stage (PlayerStage).
class Player : public QThread
{
    Q_OBJECT
public:
    // Output device, format and the sample format name the audio graph converts to.
    using Output = SoundChoice;
    // Engine thread: picks the device (setting adevice) and the format (arate, asample, amono)
    // of the sound output the player was given.
    Output chooseOutput(const Config &config, int channels) const;

    // Frames of each kind queued or held for presentation that leave no room for more. Pictures
    // are decoded just in time, as a picture leaves for the screen: a few cover the time one
    // takes to decode, and every one more is a whole picture in memory. Sound frames are
    // small; these cover more than the device buffer.
    static constexpr int kPictureLimit = 3;
    static constexpr int kSoundLimit = 24;

    // Created once by the Engine's start, on the user-interface thread; all four outlive it.
    Player(PlayerHost *host, FrameMailbox *pictures, const EngineClock &clock, SoundOutput &sound);
    ~Player() override;

    // Engine thread: starts the thread for a lesson with sound, on the output chosen for it.
    void beginOutput(const Output &output);
    // Engine thread: starts the thread for a lesson without sound.
    void beginPictures();

    // Engine thread, before the pictures come: whether they go to the painter surface, which
    // converts each as it draws it; a due picture waits while the one before it is untaken.
    void setPainterPath(bool painter) { m_painterPath = painter; }

    // Engine thread: appends a frame (ownership passes) and returns true; while its kind has
    // no room it waits up to waitMs and returns false, the frame still the caller's, so the
    // caller can do its own work between waits (a paused lesson keeps its queues full for long).
    // Sound frames carry their media time in pts and pkt_duration (time_base), pictures
    // their timestamp in time_base.
    bool push(AVFrame *frame, int waitMs);
    // Engine thread: whether a frame of the kind would be taken without waiting.
    bool hasRoom(bool picture);
    // Engine thread: waits up to waitMs until there is room for pictures (when asked) or for
    // sound (when asked), or a clear or a halt came.
    void waitRoom(int waitMs, bool forPictures, bool forSound);
    // Engine thread: nothing more comes for this lesson (until a seek): what is held is
    // presented to the end.
    void endOfInput();
    // Engine thread: everything of the lesson was shown and heard since endOfInput.
    bool drained() const { return m_drained.load(); }
    // Any thread: frees every queued frame; the player drops what it holds too.
    void clear();
    // Any thread: ends the loop; with wait, also waits for the thread (engine thread only).
    void halt(bool wait);
    // Frames queued or held for presentation, read under the lock.
    int queued();
    // Frames still queued, not yet taken for presentation, read under the lock.
    int untaken();
    // Engine thread, after a seek: the next picture is shown at once, even while paused.
    void awaitPicture();
    // Any thread: pause or play; the change and the wake-up happen under the queue lock.
    void setPlaying(bool playing);
    // Engine thread: the lesson's bytes are being waited for (on) or came (off). Meanwhile the
    // sound stops where the pictures run out, so that none falls behind it: sound read ahead
    // of its pictures would otherwise play on into the wait and leave them late.
    void setInputWaits(bool waits);
    // Engine thread: whether the sound stands still for that (no picture left to show).
    bool heldForInput() const { return m_heldForInput.load(); }
    // Any thread: how far the clock is past a media time (seconds; negative: still to come,
    // 0 while there is no clock, after a start or a seek).
    double lateBy(double media) const;

    bool isRunning() const { return m_running.load(); }
    bool isPlaying() const { return m_playing.load(); }
    bool awaitingPicture() const { return m_awaitingPicture.load(); }

    // Any thread: seconds on the engine's clock.
    double now() const { return m_clock.now(); }
    // Seconds on the steady clock, the real engine's: for the tests and benchmarks that time it.
    static double wallSeconds() { return SteadyClock::seconds(); }

protected:
    void run() override;

private:
    // Takes the next frame of a kind without waiting; null when its queue is empty. Gives the
    // queue generation it belongs to. The frame counts as held until setAside says otherwise.
    AVFrame *tryTake(unsigned *generation, bool picture);
    // Under the queue lock: whether a frame of the kind fits in its queue and what is held.
    bool roomFor(bool picture) const;
    void outputFailed(int error);
    void publishClock(const AvClock &clock, double wall);
    // Player thread: the numbers of frames held out of the queues changed.
    void setAside(int sound, int pictures);

    PlayerHost *const m_host;
    FrameMailbox *const m_mailbox;
    const EngineClock &m_clock;
    SoundOutput &m_output;

    // Written by the engine thread (begin*, halt), the UI thread (halt, setPlaying) and this
    // thread (output error); all read by this thread.
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_playing{false};
    std::atomic<bool> m_awaitingPicture{false};
    // Bumped by every clear, so a frame taken before a seek or stop is recognised as stale.
    std::atomic<unsigned> m_generation{0};
    // Written by the engine thread (endOfInput, begin*) and by clear; read by this thread.
    std::atomic<bool> m_inputEnded{false};
    // Written by this thread (and begin*, clear); read by the engine thread.
    std::atomic<bool> m_drained{false};
    // Written by the engine thread (setInputWaits, begin*); read by this thread.
    std::atomic<bool> m_inputWaits{false};
    // Written by this thread (and begin*); read by the engine thread.
    std::atomic<bool> m_heldForInput{false};
    // Frames this thread holds out of the queues (pictures waiting for their sound, sound
    // waiting for room): written under the queue lock, read by the producer under it.
    std::atomic<int> m_asideSound{0};
    std::atomic<int> m_asidePictures{0};
    // The clock as this thread last saw it: media seconds at wall seconds, advancing at rate
    // (0 while paused); media is NaN while there is no clock. Written by this thread.
    std::atomic<double> m_clockMedia;
    std::atomic<double> m_clockWall{0};
    std::atomic<double> m_clockRate{0};

    // Written by the engine thread before the pictures come; read by this thread.
    std::atomic<bool> m_painterPath{false};

    // Written by begin* before the thread starts; read by this thread.
    bool m_withAudio = false;
    QAudioFormat m_format;
    Output m_choice;

    std::mutex m_queueLock;       // guards the queues
    std::condition_variable m_wake;    // for this thread: a frame was appended, play, seek, stop
    std::condition_variable m_notFull; // for the producer: a frame was let go, the queues were cleared
    std::deque<AVFrame *> m_sound;     // owned frames, decoding order
    std::deque<AVFrame *> m_pictures;  // owned frames, decoding order
};
