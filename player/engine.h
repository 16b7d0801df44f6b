#pragma once
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMetaType>
#include <QSize>
#include <QString>
#include <QThread>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "core/playrequest.h"
#include "player/engineseams.h"
#include "player/ex.h"
#include "player/playback.h"
#include "player/playerhost.h"
#include "player/seekmode.h"
#include "player/streamdecoders.h"

struct AVFrame;

class Config;
class FrameMailbox;
class Player;
class Downloader;

// The playback engine's facade. Lives in its own thread (moved to itself, plain event loop):
// every lesson is a play job run there. A job plays its lesson through a Playback: the input
// (LessonInput: the file and its download), the demuxer with a packet queue per stream
// (Demuxer), a decoder per kind of stream with its filter graph (SoundDecoder, PictureDecoder)
// and the presentation thread (Player). All operations are called from the user-interface
// thread; everything the engine has to say comes back as the signals below, a lesson's
// by the job id it was played with, and its pictures through its frame mailbox (pictures()).
// Settings are read from the record it is given, live: a change while a lesson plays takes
// effect where the engine next looks.
class Engine : public QThread, public LessonEngine, private PlayerHost
{
    Q_OBJECT
public:
    // Without seams the engine plays on the steady clock through the sound server.
    explicit Engine(const Config *config, EngineSeams seams = EngineSeams());
    ~Engine() override;

    // Once, right after construction: creates the Player and the Downloader, starts the thread.
    void start();
    // Queues a play job.
    void play(const PlayRequest &request) override;
    void stop(bool wait, bool quitting);
    // Ignored while a seek is pending, before the lesson is open, and beyond what is playable.
    void seek(int second, SeekMode mode);
    // -1 toggles, 0 pauses, 1 plays; returns whether it now plays (false while stopping).
    bool setPlaying(int mode);
    void setSpeed(double speed);
    void setVolume(double gain);
    void setVideoSize(const QSize &size);
    // The kind of surface the pictures go to: true for the painter (the graph scales and
    // converts to packed RGB), false for a surface that takes the decoded planes. The next
    // lesson's graph follows it, so pictures always suit the surface the window has built.
    void setPainterFrames(bool painter) { m_controls.painterFrames = painter; }
    bool painterFrames() const { return m_controls.painterFrames.load(); }
    // The size the painter path scales a fitted picture to: even in both directions.
    static QSize evenSize(QSize size) { return PictureDecoder::evenSize(size); }
    int position() const { return m_playback.position(); }
    int pendingJobs() const { return m_pendingJobs.load(); }

    // A seek still decoding towards its target this long after it began shows the loading
    // ring (Loading 0) until its picture comes: long enough that an ordinary jump shows none.
    static constexpr int kSeekNoticeMs = PlayControls::kSeekNoticeMs;
    // Time is a seam: tests shorten it (it is read when a seek begins).
    void setSeekNoticeDelay(int ms) { m_controls.seekNoticeMs = ms; }

    // Where the player leaves the picture due on the screen: the window takes it when the
    // mailbox's posted reaches it. Lives as long as the Engine.
    FrameMailbox *pictures() const { return m_pictures.get(); }

    // Read by the Player (through its host) and by tests.
    double speed() const { return m_controls.speed.load(); }
    double gain() const { return m_controls.gain.load(); }
    int duration() const { return m_playback.duration(); }
    int playableLimit() const { return m_playback.playableLimit(); }
    Downloader *downloader() const { return m_playback.downloader(); }
    const Config *config() const { return m_config; }
    // The engine's clock, which the player and the seek ring's times run on.
    const EngineClock &clock() const { return *m_seams.clock; }

signals:
    void Starting(quint64 job);
    void Started(quint64 job, int width, int height);
    void Downloading(int);
    void Loading(double, const QString & = QString());
    void Playing(int, bool);
    void Video(int, int);
    void Paused(bool);
    void Error(int, int = 0, const QString & = QString());
    void Stopped(quint64 job);
    // The lesson's own cover (an attached picture of a sound lesson), sent after Starting and
    // before Started of the job that found it; a lesson without one sends nothing.
    void Cover(const QImage &);

private:
    // The player's host: its speed, and an audio output failure (player thread), which is
    // reported once per job and ends the job.
    double playbackSpeed() const override { return speed(); }
    void playerFailed(int code, int detail) override;

    // Takes the oldest queued job and plays it (engine thread). The jobs wait in a list of
    // their own rather than in the queued call's arguments, which Qt copies out of
    // ThreadSanitizer's sight.
    Q_INVOKABLE void takeJob();
    // The sound system's client comes up on the engine thread, which has an event loop for
    // its notices, before any play job looks the output up on a thread of its own.
    Q_INVOKABLE void startSoundClient();
    void playJob(const PlayRequest &request, unsigned stopCount);

    // The settings, read by every thread (atomic fields); outlive the Engine.
    const Config *const m_config;
    // Set at construction, never changed; shared with whoever made them.
    const EngineSeams m_seams;
    // Filled by the player thread, emptied by the window; made with the Engine, on its
    // creator's thread, which hears it.
    const std::unique_ptr<FrameMailbox> m_pictures;
    // Created by start (UI thread), then used by every thread; lives as long as the Engine.
    Player *m_player = nullptr;

    // Written by the operations (UI thread, and the player's failure), read by the play job.
    PlayControls m_controls;
    std::atomic<bool> m_quitting{false}; // UI thread
    // +1 by play (UI thread), -1 when a job ends (engine thread).
    std::atomic<int> m_pendingJobs{0};
    // Set by whichever of the job and the player reports a failure first; reset per job.
    std::atomic<bool> m_errorReported{false};
    // Jobs queued by play (UI thread), taken by takeJob (engine thread), with the stop count
    // at the time they were queued.
    struct QueuedJob
    {
        PlayRequest request;
        unsigned stopCount = 0;
    };
    std::mutex m_jobsLock; // guards m_jobs
    std::deque<QueuedJob> m_jobs;

    // The running job's lesson: engine thread, except what its own comments say.
    Playback m_playback;
};
