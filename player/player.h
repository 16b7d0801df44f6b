#pragma once
#include <QAudioDeviceInfo>
#include <QAudioFormat>
#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <atomic>
#include <deque>

struct AVFrame;
class Config;
class Decoder;

// The presentation thread: takes the filtered frames of the demux loop in decoding order,
// writes the sound to the audio device as fast as it accepts it (the device's pace is the
// clock) and hands each picture to the user interface through the Decoder's Paint signal.
// A lesson without sound is paced by the pictures' own timestamps instead.
class Player : public QThread
{
    Q_OBJECT
public:
    // Output device, format and the sample format name the audio graph converts to.
    struct Output
    {
        QAudioDeviceInfo device;
        QAudioFormat format;
        QByteArray sampleName;
        int channels = 0;
    };
    // Picks the device (setting adevice) and the format (arate, asample, amono).
    static Output chooseOutput(const Config &config, int channels);

    // The producer waits while more than this many frames are queued.
    static constexpr int kQueueLimit = 15;

    // Created once by the Decoder's start, on the user-interface thread.
    explicit Player(Decoder *decoder);
    ~Player() override;

    // Decoder thread: starts the thread for a lesson with sound.
    void beginOutput(const QAudioFormat &format, const QAudioDeviceInfo &device);
    // Decoder thread: starts the thread for a lesson without sound; pictures carry
    // timestamps in this time base (num, den).
    void beginPictures(int tbNum, int tbDen);

    // Decoder thread: appends a frame (ownership passes) and returns true; while the queue is
    // full it waits up to waitMs and returns false, the frame still the caller's, so the
    // caller can do its own work between waits (a paused lesson keeps a full queue for long).
    bool push(AVFrame *frame, int waitMs);
    // Any thread: frees every queued frame.
    void clear();
    // Any thread: ends the loop; with wait, also waits for the thread (decoder thread only).
    void halt(bool wait);
    // Frames in the queue, read under the lock.
    int queued();
    // Decoder thread, after a seek: drop sound until the next picture has been shown.
    void awaitPicture();
    // Any thread: pause or play; the change and the wake-up happen under the queue lock.
    void setPlaying(bool playing);

    bool isRunning() const { return m_running.load(); }
    bool isPlaying() const { return m_playing.load(); }
    bool awaitingPicture() const { return m_awaitingPicture.load(); }

protected:
    void run() override;

private:
    void runAudio();
    void runPictures();
    // Takes the next frame under the lock, honouring pause; null when the loop should check
    // again. Gives the queue generation the frame belongs to.
    AVFrame *take(bool *paused, unsigned *generation);
    void present(AVFrame *frame);
    void outputFailed(int error);

    Decoder *const m_decoder;

    // Written by the decoder thread (begin*, halt), the UI thread (halt, setPlaying) and this
    // thread (output error); all read by this thread.
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_playing{false};
    std::atomic<bool> m_awaitingPicture{false};
    // Bumped by every clear, so a frame taken before a seek or stop is recognised as stale.
    std::atomic<unsigned> m_generation{0};

    // Written by begin* before the thread starts; read by this thread.
    bool m_withAudio = false;
    QAudioFormat m_format;
    QAudioDeviceInfo m_device;
    int m_tbNum = 1, m_tbDen = 1;

    QMutex m_queueLock;           // guards m_queue
    QWaitCondition m_notEmpty;    // a frame was appended, or stop
    QWaitCondition m_notFull;     // a frame was taken, or the queue was cleared
    QWaitCondition m_resume;      // play, seek, stop
    std::deque<AVFrame *> m_queue; // owned frames, decoding order
};
