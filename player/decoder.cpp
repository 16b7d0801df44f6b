#include "player/decoder.h"

#include "core/logging.h"
#include "core/racemarks.h"
#include "player/downloader.h"
#include "player/ffmpeg.h"
#include "player/framemailbox.h"
#include "player/player.h"

#include <QCoreApplication>

namespace {
// Bytes that must be on disk before the demuxer is opened (its probe needs a header).
constexpr qint64 kReadyBytes = 1025;
// Poll period of the readiness wait, which also paces its Loading reports.
constexpr int kReadyPollMs = 250;
// Poll period while waiting for the player to show and play out everything decoded.
constexpr int kDrainPollMs = 10;
// Poll period of a waiting stop on the user-interface thread.
constexpr int kStopPollMs = 5;
// A saved position this close to the end starts the lesson from the beginning.
constexpr int kResumeTailSeconds = 30;
} // namespace

Decoder::Decoder(const Config *config)
    : m_config(config)
    , m_pictures(std::make_unique<FrameMailbox>())
{
    qRegisterMetaType<PlayRequest>();
    setObjectName(QStringLiteral("decoder")); // the thread's name in top and gdb
    av_log_set_level(AV_LOG_QUIET);
    m_packet = av_packet_alloc();
    m_videoFrame = av_frame_alloc();
    m_audioFrame = av_frame_alloc();
    moveToThread(this);
}

Decoder::~Decoder()
{
    stop(false, true);
    quit();
    wait();
    racemarks::delivered();
    delete m_player;
    delete m_downloader;
    closeInput();
    av_packet_free(&m_packet);
    av_frame_free(&m_videoFrame);
    av_frame_free(&m_audioFrame);
}

void Decoder::start()
{
    m_player = new Player(this, m_pictures.get());
    m_downloader = new Downloader(&m_file);
    QThread::start(QThread::InheritPriority);
}

void Decoder::play(const PlayRequest &request)
{
    ++m_pendingJobs;
    {
        std::lock_guard<std::mutex> lock(m_jobsLock);
        m_jobs.push_back({request, m_stopCount.load()});
    }
    // One queued call per job, so the calls take the jobs in order.
    QMetaObject::invokeMethod(this, "takeJob", Qt::QueuedConnection);
}

void Decoder::takeJob()
{
    QueuedJob job;
    {
        std::lock_guard<std::mutex> lock(m_jobsLock);
        job = m_jobs.front();
        m_jobs.pop_front();
    }
    playJob(job.request, job.stopCount);
}

void Decoder::stop(bool wait, bool quitting)
{
    if (m_player)
        m_player->halt(false);
    m_quitting = quitting;
    m_stopRequested = true;
    ++m_stopCount;
    if (!wait)
        return;
    bool waited = false;
    while (m_pendingJobs.load() > 0) {
        waited = true;
        QThread::msleep(kStopPollMs);
        QCoreApplication::processEvents();
    }
    // A job posts its Stopped before it counts itself out: delivered here, so whoever keeps
    // the lesson's record (the resume position) has it when the stop returns.
    if (waited)
        QCoreApplication::processEvents();
}

void Decoder::playerFailed(int code, int detail)
{
    // Error goes out before the job is told to end, so receivers see it before Stopped.
    if (!m_stopRequested.load() && !m_errorReported.exchange(true))
        emit Error(code, detail, QString());
    m_player->halt(false);
    m_stopRequested = true;
}

void Decoder::seek(int second, int flags)
{
    if (m_seekPending.load() || !m_opened.load())
        return;
    m_seekTarget = second;
    if (second > m_playableLimit.load()) {
        qCDebug(lcEngine, "seek to %d s left alone: playable up to %d s", second, m_playableLimit.load());
        return;
    }
    qCInfo(lcEngine, "seek from %d s to %d s (flags %d)", m_position.load(), second, flags);
    m_seekFlags = flags;
    m_seekPending = true;
    m_player->clear();
}

bool Decoder::setPlaying(int mode)
{
    if (m_stopRequested.load() || !m_player)
        return false;
    const bool playing = mode < 0 ? !m_player->isPlaying() : mode > 0;
    m_player->setPlaying(playing);
    emit Paused(!playing);
    return playing;
}

void Decoder::setSpeed(double speed)
{
    m_speed = speed;
    m_tempoPending = true;
}

void Decoder::setVolume(double gain)
{
    m_gain = gain;
    m_volumePending = true;
}

void Decoder::setVideoSize(const QSize &size)
{
    m_targetSize = (quint64(quint32(qMax(0, size.width()))) << 32) | quint32(qMax(0, size.height()));
    m_sizePending = true;
}

void Decoder::playJob(const PlayRequest &request, unsigned stopCount)
{
    qCDebug(lcEngine, "job %llu: %s", request.job, qUtf8Printable(request.path));
    emit Starting(request.job);
    m_seekPending = false;
    m_seeked = false;
    // A stop that came after this job was queued still applies to it: stopping() compares the
    // counts, so a stop landing between these lines is not undone by the reset.
    m_jobStopCount = stopCount;
    m_stopRequested = false;
    m_errorReported = false;
    m_readPosition = 0;
    m_indexCursor = 0;
    m_videoFrameCounter = 0;
    m_dropVideoUntil = m_dropAudioUntil = -1;
    m_seekBegan = -1;
    m_seekNoticeShown = false;
    m_soundReach = 0;
    m_readReach = 0;
    m_geometry = PictureGeometry();
    resetSoundTimes();
    m_limitBytes = -1;
    m_duration = -1;
    m_playableLimit = -1;
    m_position = -1;
    bool createdFile = false;
    try {
        const int resume = request.resume;
        m_file.setFileName(request.path);
        createdFile = !m_file.exists();
        if (!m_file.open(QIODevice::ReadWrite | QIODevice::Unbuffered))
            throw EX(Error::FileOpen, int(m_file.error()));
        m_expectedLength = request.size;
        m_downloader->prepare(request.urlPath, request.size);
        readinessWait();
        if (stopping())
            throw EX(Error::None);
        openInput();
        m_opened = true;
        if (stopping())
            throw EX(Error::None);
        const QSize shown = m_videoCodec ? m_geometry.display() : QSize(0, 0);
        qCInfo(lcEngine, "job %llu opened: %d s, picture %dx%d, %s", request.job, m_duration.load(), shown.width(),
            shown.height(), m_audioCodec ? "with sound" : "no sound");
        emit Started(request.job, shown.width(), shown.height());
        if (resume < updatePlayableLimit() && m_duration.load() - resume > kResumeTailSeconds) {
            m_seekTarget = resume;
            if (resume != 0)
                m_seekPending = true;
        }
        if (!stopping())
            demuxLoop();
    } catch (const EX &e) {
        if (!stopping() && e.code != Error::None && !m_errorReported.exchange(true))
            emit Error(e.code, e.detail, e.text);
        if (!stopping() && e.code != Error::None)
            qCInfo(lcEngine, "job %llu failed: code %d, detail %d%s%s", request.job, e.code, e.detail,
                e.text.isEmpty() ? "" : ", ", qUtf8Printable(e.text));
    }
    // At program end nobody listens for Stopped any more; the resources are still released.
    m_player->halt(true);
    m_downloader->stopTransfer();
    // A file this job created and never wrote to (no room on the disk, a lesson the server
    // refuses, a stop before the first byte) is not left behind as an empty lesson file.
    if (createdFile && m_file.size() == 0)
        m_file.remove();
    m_file.close();
    qCInfo(
        lcEngine, "job %llu stopped at %d s%s", request.job, m_position.load(), m_quitting.load() ? " (the program ends)" : "");
    if (!m_quitting.load()) {
        // A seek cut short by the end of the job closes its ring; after an error the error
        // view has taken its place (and closing the ring would close the error too).
        if (m_errorReported.load())
            m_seekNoticeShown = false;
        endSeekNotice();
        emit Stopped(request.job);
    }
    closeInput();
    --m_pendingJobs;
}

void Decoder::readinessWait()
{
    for (;;) {
        const qint64 present = m_downloader->bytesPresent();
        // A complete file shorter than the probe size is ready too (it will fail to open).
        if (m_downloader->receiving() && (present >= kReadyBytes || present >= m_expectedLength))
            break;
        if (stopping())
            throw EX(Error::None);
        if (m_downloader->errorCode() != 0)
            throw EX(m_downloader->errorCode(), m_downloader->errorDetail());
        emit Loading(0.0, m_downloader->errorText());
        QThread::msleep(kReadyPollMs);
    }
    m_readPosition = 0;
}

bool Decoder::waitDrained()
{
    while (!m_player->drained() && m_player->isRunning() && !stopping()) {
        if (m_seekPending.load())
            return false;
        updatePlayableLimit();
        QThread::msleep(kDrainPollMs);
    }
    return true;
}
