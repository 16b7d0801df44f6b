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
#include "player/ex.h"
#include "player/geometry.h"
#include "player/playerhost.h"

struct AVFormatContext;
struct AVIOContext;
struct AVStream;
struct AVCodecContext;
struct AVPacket;
struct AVFrame;
struct AVFilterGraph;
struct AVFilterContext;

class Config;
class FrameMailbox;
class Player;
class Downloader;

// The playback engine's facade. Lives in its own thread (moved to itself, plain event loop):
// every lesson is a play job run there. All operations are called from the user-interface
// thread; everything the engine has to say comes back as the signals below, a lesson's
// by the job id it was played with, and its pictures through its frame mailbox (pictures()).
// Settings are read from the record it is given, live: a change while a lesson plays takes
// effect where the engine next looks.
class Decoder : public QThread, public LessonEngine, private PlayerHost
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
    void seek(int second, int flags);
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
    static QSize evenSize(QSize size);
    int position() const { return m_position.load(); }
    int pendingJobs() const { return m_pendingJobs.load(); }

    // A seek still decoding towards its target this long after it began shows the loading
    // ring (Loading 0) until its picture comes: long enough that an ordinary jump shows none.
    static constexpr int kSeekNoticeMs = 400;
    // Time is a seam: tests shorten it (it is read when a seek begins).
    void setSeekNoticeDelay(int ms) { m_seekNoticeMs = ms; }

    // Where the player leaves the picture due on the screen: the window takes it when the
    // mailbox's posted reaches it. Lives as long as the Decoder.
    FrameMailbox *pictures() const { return m_pictures.get(); }

    // Read by the Player (through its host) and by tests.
    double speed() const { return m_speed.load(); }
    double gain() const { return m_gain.load(); }
    int duration() const { return m_duration.load(); }
    int playableLimit() const { return m_playableLimit.load(); }
    Downloader *downloader() const { return m_downloader; }
    const Config *config() const { return m_config; }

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

    // Play job and its steps (decoder thread).
    // Takes the oldest queued job and plays it. The jobs wait in a list of their own rather
    // than in the queued call's arguments, which Qt copies out of ThreadSanitizer's sight.
    Q_INVOKABLE void takeJob();
    void playJob(const PlayRequest &request, unsigned stopCount);
    void readinessWait();
    void closeInput();
    // Waits until everything decoded was shown and heard; false when a seek came first.
    bool waitDrained();

    // Demuxing and decoding (demux.cpp).
    void openInput();
    void openVideo(AVStream *stream);
    void openAudio(AVStream *stream);
    void demuxLoop();
    void performSeek();
    // Seeks the input; exact says the pictures and sound before the target are to be
    // decoded but not presented (the landing lies before the target).
    bool seekStream(AVStream *stream, int64_t ts, int flags, bool *exact);
    // Compressed packets wait in a queue per stream and are decoded as the player has room for
    // their kind: the demuxer reads ahead in compressed form, and only a few decoded pictures
    // wait for their time.
    void queuePacket();
    void dropPackets();
    // Decodes queued packets while the player has room for them; false when nothing was.
    bool decodeQueued();
    // Whether a decoder with room has no packet left, so the demuxer must read on.
    bool wantPackets();
    void decodeAudio(const AVPacket *packet);
    void takeSound(const AVPacket *packet);
    void renewAudioDecoder();
    void decodeVideo(const AVPacket *packet);
    void filterSound();
    void filterPicture();
    // At the end of the input: the frames the decoders still hold, then the player is told.
    void drainDecoders();
    void pushFrame(AVFrame *frame);
    int updatePlayableLimit();
    // Input callbacks of the custom I/O context; opaque is the Decoder.
    static int readPacket(void *opaque, uint8_t *buffer, int size);
    static int64_t seekPacket(void *opaque, int64_t offset, int whence);
    int read(uint8_t *buffer, int size);
    // read() while the input opens: serves the tail, waits for the bytes themselves only;
    // kReadOn means "read the file now".
    static constexpr int kReadOn = 1 << 30;
    int readWhileOpening(uint8_t *buffer, int size);
    int readFile(uint8_t *buffer, int size);
    // How much more of the file a buffering wait asks for, by time at the lesson's bitrate.
    qint64 topUpBytes() const;
    // Rethrows a failure the read callback kept for the play job.
    void rethrowInputError();
    // The picture an attached-picture stream carries, sent as the lesson's cover.
    void sendCover(const AVStream *stream);

    // The loading ring of a long exact seek: shown once the seek has decoded for longer than
    // the notice delay without reaching its target, closed when it lands, ends or is stopped.
    void seekProgressed();
    void endSeekNotice();

    // Media times of the frames handed to the player (sync.cpp).
    void resetSoundTimes();
    void soundSeeked();
    // Media seconds the tempo filter's output runs ahead of its input's timestamps.
    static double tempoLead(int sampleRate);
    void noteSoundInput(const AVFrame *frame);
    void labelSound(AVFrame *frame);
    bool pictureTooLate(const AVFrame *frame) const;
    static void nameColours(AVFrame *frame);
    // Hands the picture's turn on to the surface where the graph did not turn it.
    void markTurn(AVFrame *frame) const;

    // Filter graphs (graphs.cpp).
    void buildVideoGraph();
    // The size painter-path pictures are scaled to: the area's, with the picture's shape.
    QSize pictureSize() const;
    // Whether the GPU surface takes frames of this pixel format as they are.
    static bool gpuTakes(int format);
    void buildAudioGraph();
    void sendCommands();

    // Decoder thread. A stop counts for the job when it came after the job was queued, even
    // if it landed while the job was starting.
    bool stopping() const { return m_stopRequested.load() || m_stopCount.load() != m_jobStopCount; }
    // Decoder thread: whether a read is cut short for a seek still to be performed.
    bool seekCutsReads() const { return m_seekPending.load() && !m_inSeek; }

    // The settings, read by every thread (atomic fields); outlive the Decoder.
    const Config *const m_config;
    // Filled by the player thread, emptied by the window; made with the Decoder, on its
    // creator's thread, which hears it.
    const std::unique_ptr<FrameMailbox> m_pictures;
    // Created by start (UI thread), then used by every thread; live as long as the Decoder.
    Player *m_player = nullptr;
    Downloader *m_downloader = nullptr;

    // Decoder thread only (the Downloader writes to it under its file lock).
    QFile m_file;

    // Written by the UI thread, read by the decoder and player threads.
    std::atomic<double> m_speed{1.0};
    std::atomic<double> m_gain{1.0};
    std::atomic<quint64> m_targetSize{0}; // width in the high half, height in the low half
    std::atomic<bool> m_sizePending{false};
    std::atomic<bool> m_painterFrames{true}; // written by the UI thread (the surface built), read by play jobs
    std::atomic<bool> m_tempoPending{false};
    std::atomic<bool> m_volumePending{false};
    std::atomic<int> m_seekTarget{0};
    std::atomic<int> m_seekFlags{0};
    std::atomic<bool> m_seekPending{false}; // also cleared by the decoder thread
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
    // The stop count the running job was queued with (decoder thread only).
    unsigned m_jobStopCount = 0;
    // Jobs queued by play (UI thread), taken by takeJob (decoder thread), with the stop count
    // at the time they were queued.
    struct QueuedJob
    {
        PlayRequest request;
        unsigned stopCount = 0;
    };
    std::mutex m_jobsLock;
    std::deque<QueuedJob> m_jobs;

    // Written by the decoder thread, read by the UI thread (position, seek limit).
    std::atomic<int> m_position{-1};
    std::atomic<int> m_duration{-1};
    std::atomic<int> m_playableLimit{-1};
    std::atomic<bool> m_opened{false};

    // Decoder thread only: the input of the running job.
    qint64 m_readPosition = 0;
    qint64 m_expectedLength = 0;
    qint64 m_limitBytes = -1; // bytes present when the playable limit was last computed
    int m_indexCursor = 0;
    double m_videoFrameCounter = 0;
    bool m_seeked = false;
    // While the demuxer performs the pending seek, its reads belong to that seek: they are not
    // cut short for it (an error answer sticks to the I/O context, and the generic seek of a
    // file without an index retries it for ever).
    bool m_inSeek = false;
    // After an exact seek: pictures and sound before this second are decoded, not handed on.
    double m_dropVideoUntil = -1;
    double m_dropAudioUntil = -1;
    // When the exact seek under way began (wall seconds; negative: none), and whether its
    // loading ring is showing.
    double m_seekBegan = -1;
    bool m_seekNoticeShown = false;
    // Media end of the latest sound packet decoded (from the seek target after a seek).
    double m_soundReach = 0;
    // Media end of the furthest packet read.
    double m_readReach = 0;
    std::optional<EX> m_inputError; // a failure inside the read callback, for the play job
    AVFormatContext *m_format = nullptr;
    AVIOContext *m_io = nullptr;
    AVStream *m_audioStream = nullptr;
    AVStream *m_videoStream = nullptr;
    AVCodecContext *m_audioCodec = nullptr;
    AVCodecContext *m_videoCodec = nullptr;
    int m_audioTbNum = 0, m_audioTbDen = 1;
    int m_videoTbNum = 0, m_videoTbDen = 1;
    // How the lesson's pictures are meant to be seen; set when the picture stream is opened.
    PictureGeometry m_geometry;
    // The picture graph scales to RGB for the painter (else it leaves YUV to the GPU surface).
    bool m_painterPath = true;
    // The tempo filter's speed (set when the graph is built or commanded).
    double m_graphSpeed = 1.0;
    // Media time of the next sound sample out of the audio graph, and the time the next
    // sound into it should have (NaN: not known yet, after a start or a seek).
    double m_soundNext = 0;
    double m_soundInputNext = 0;
    bool m_soundSeeked = false;
    AVPacket *m_packet = nullptr;     // allocated once, reused
    std::deque<AVPacket *> m_audioPackets; // read, not decoded yet (owned)
    std::deque<AVPacket *> m_videoPackets;
    qint64 m_queuedBytes = 0;
    AVFrame *m_videoFrame = nullptr;  // allocated once, reused
    AVFrame *m_audioFrame = nullptr;  // allocated once, reused
    AVFilterGraph *m_videoGraph = nullptr;
    AVFilterGraph *m_audioGraph = nullptr;
    AVFilterContext *m_vin = nullptr, *m_vout = nullptr, *m_ain = nullptr, *m_aout = nullptr;
};
