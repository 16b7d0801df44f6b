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
#include <mutex>
#include <optional>

#include "core/playrequest.h"
#include "player/demuxer.h"
#include "player/ex.h"
#include "player/lessoninput.h"
#include "player/seekmode.h"
#include "player/streamdecoders.h"

struct AVFrame;

class Config;
class Player;
class Downloader;

Q_DECLARE_OPAQUE_POINTER(AVFrame *)
Q_DECLARE_METATYPE(AVFrame *)

// The playback engine's facade. Lives in its own thread (moved to itself, plain event loop):
// every lesson is a play job run there. A job is the lesson's input (LessonInput: the file and
// its download), its demuxer with a packet queue per stream (Demuxer), a decoder per kind of
// stream with its filter graph (SoundDecoder, PictureDecoder) and the presentation thread
// (Player); the Decoder runs the job's loop between them and speaks for it. All operations are called from the user-interface
// thread; everything the engine has to say comes back as the signals below, a lesson's
// by the job id it was played with. Settings are read from the record it is given, live:
// a change while a lesson plays takes effect where the engine next looks.
class Decoder : public QThread, public LessonEngine, private LessonInput::Listener, private StreamHost
{
    Q_OBJECT
public:
    explicit Decoder(const Config *config);
    ~Decoder() override;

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
    void setPainterFrames(bool painter) { m_painterFrames = painter; }
    bool painterFrames() const { return m_painterFrames.load(); }
    // The size the painter path scales a fitted picture to: even in both directions.
    static QSize evenSize(QSize size) { return PictureDecoder::evenSize(size); }
    int position() const { return m_position.load(); }
    int pendingJobs() const { return m_pendingJobs.load(); }

    // A seek still decoding towards its target this long after it began shows the loading
    // ring (Loading 0) until its picture comes: long enough that an ordinary jump shows none.
    static constexpr int kSeekNoticeMs = 400;
    // Time is a seam: tests shorten it (it is read when a seek begins).
    void setSeekNoticeDelay(int ms) { m_seekNoticeMs = ms; }

    // Read by the Player and by tests.
    double speed() const override { return m_speed.load(); }
    double gain() const { return m_gain.load(); }
    int duration() const { return m_duration.load(); }
    int playableLimit() const { return m_playableLimit.load(); }
    Downloader *downloader() const { return m_input.downloader(); }
    const Config *config() const { return m_config; }

    // Player thread, after an audio output failure: reports it (once per job) and ends the job.
    void failFromPlayer(int code, int detail);
    // Player thread: whether a picture has a receiver (otherwise the player frees it).
    bool paintConnected() const;

signals:
    void Starting(quint64 job);
    void Started(quint64 job, int width, int height);
    void Downloading(int);
    void Loading(double, const QString & = QString());
    void Playing(int, bool);
    void Paint(AVFrame *);
    void Video(int, int);
    void Paused(bool);
    void Error(int, int = 0, const QString & = QString());
    void Stopped(quint64 job);
    // The lesson's own cover (an attached picture of a sound lesson), sent after Starting and
    // before Started of the job that found it; a lesson without one sends nothing.
    void Cover(const QImage &);

private:
    // Play job and its steps (decoder thread).
    // Takes the oldest queued job and plays it. The jobs wait in a list of their own rather
    // than in the queued call's arguments, which Qt copies out of ThreadSanitizer's sight.
    Q_INVOKABLE void takeJob();
    void playJob(const PlayRequest &request, unsigned stopCount);
    void openInput();
    void openPictures(AVStream *stream);
    void openSound(AVStream *stream);
    void closeInput();
    // Waits until everything decoded was shown and heard; false when a seek came first.
    bool waitDrained();

    // The job's loop (demux.cpp): reads packets into their queues, decodes them as the player
    // has room, performs seeks and filter commands, and plays out before a buffering wait.
    void demuxLoop();
    void performSeek();
    // Decodes queued packets while the player has room for them; false when nothing was.
    bool decodeQueued();
    // Whether a decoder with room has no packet left, so the demuxer must read on.
    bool wantPackets();
    // What was read is decoded and heard before the input waits for more.
    void playOut();
    // At the end of the input: the frames the decoders still hold, then the player is told.
    void drainDecoders();
    void sendCommands();
    int updatePlayableLimit();
    QSize targetBox() const;

    // The loading ring of a long exact seek: shown once the seek has decoded for longer than
    // the notice delay without reaching its target, closed when it lands, ends or is stopped.
    void endSeekNotice();

    // The stream decoders' host (decoder thread).
    void pushFrame(AVFrame *frame) override;
    void soundAt(int second) override;
    void pictureAt(double seconds) override;
    void seekProgressed() override;
    void seekLanded() override { endSeekNotice(); }
    bool interrupted() const override { return stopping() || m_seekPending.load(); }
    Player &player() override { return *m_player; }
    // The input's listener (decoder thread, from inside its reads).
    void inputLoading(double fraction, const QString &text) override;
    void inputWaiting() override { updatePlayableLimit(); }
    bool inputSeekPending() const override { return m_seekPending.load(); }
    bool inputUnplayed() override;
    // Reports the second (Playing) when it changed.
    void reportSecond(int second);

    // Decoder thread. A stop counts for the job when it came after the job was queued, even
    // if it landed while the job was starting.
    bool stopping() const { return m_stopRequested.load() || m_stopCount.load() != m_jobStopCount; }

    // The settings, read by every thread (atomic fields); outlive the Decoder.
    const Config *const m_config;
    // Created by start (UI thread), then used by every thread; lives as long as the Decoder.
    Player *m_player = nullptr;

    // Written by the UI thread, read by the decoder and player threads.
    std::atomic<double> m_speed{1.0};
    std::atomic<double> m_gain{1.0};
    std::atomic<quint64> m_targetSize{0}; // width in the high half, height in the low half
    std::atomic<bool> m_sizePending{false}; // also cleared by the decoder thread
    std::atomic<bool> m_painterFrames{true}; // written by the UI thread (the surface built), read by play jobs
    std::atomic<bool> m_tempoPending{false}; // also cleared by the decoder thread
    std::atomic<bool> m_volumePending{false}; // also cleared by the decoder thread
    std::atomic<int> m_seekTarget{0};         // also written by the decoder thread (resume)
    std::atomic<SeekMode> m_seekMode{SeekMode::Exact};
    std::atomic<bool> m_seekPending{false}; // also written by the decoder thread
    std::atomic<int> m_seekNoticeMs{kSeekNoticeMs}; // written by tests before a play
    std::atomic<bool> m_quitting{false};
    // Set by stop (UI) and by an audio output failure (player); cleared when a job starts.
    std::atomic<bool> m_stopRequested{false};
    // +1 by play (UI thread), -1 when a job ends (decoder thread).
    std::atomic<int> m_pendingJobs{0};
    // Set by whichever of the job and the player reports a failure first; reset per job.
    std::atomic<bool> m_errorReported{false};
    // Counts stop calls (UI thread), so a job queued before a stop knows it was cancelled.
    std::atomic<unsigned> m_stopCount{0};
    // Jobs queued by play (UI thread), taken by takeJob (decoder thread), with the stop count
    // at the time they were queued.
    struct QueuedJob
    {
        PlayRequest request;
        unsigned stopCount = 0;
    };
    std::mutex m_jobsLock; // guards m_jobs
    std::deque<QueuedJob> m_jobs;

    // Written by the decoder thread, read by the UI thread (position, seek limit).
    std::atomic<int> m_position{-1};
    std::atomic<int> m_duration{-1};
    std::atomic<int> m_playableLimit{-1};
    std::atomic<bool> m_opened{false};

    // The parts of a play job. The input is cancelled from any thread; the rest is the
    // decoder thread's only (the Downloader inside the input has its own thread).
    LessonInput m_input;
    Demuxer m_demuxer;
    SoundDecoder m_sound;
    PictureDecoder m_picture;

    // Decoder thread only.
    // The stop count the running job was queued with.
    unsigned m_jobStopCount = 0;
    qint64 m_limitBytes = -1; // bytes present when the playable limit was last computed
    bool m_seeked = false;    // a seek was performed: told with the next Playing
    // When the exact seek under way began (wall seconds; negative: none), and whether its
    // loading ring is showing.
    double m_seekBegan = -1;
    bool m_seekNoticeShown = false;
};
