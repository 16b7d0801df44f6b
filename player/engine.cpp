/*
 * Turns user-interface calls into play jobs and control flags, and runs the jobs one after another
 * on the engine's own thread. play stores a request with the stop count of that moment and queues
 * a call; takeJob takes it up and playJob leads it through opening, running and closing, telling
 * its stages by signals. The setters for speed, volume and size only store a value and raise a
 * flag in the shared controls. start has to come before play, since playJob uses the player
 * without a check.
 */
#include "player/engine.h"

#include "core/config.h"
#include "core/logging.h"
#include "core/racemarks.h"
#include "player/engineclock.h"
#include "player/ffmpeg.h"
#include "player/framemailbox.h"
#include "player/player.h"
#include "player/qtsounddevice.h"

#include <QCoreApplication>

namespace {
// Poll period of a waiting stop on the user-interface thread.
constexpr int kStopPollMs = 5;

// Each seam is filled in by itself, so a caller can replace the clock and keep the default sound;
// later code dereferences both without a check.
EngineSeams withDefaults(EngineSeams seams)
{
    if (!seams.clock)
        seams.clock = std::make_shared<SteadyClock>();
    if (!seams.sound)
        seams.sound = std::make_shared<QtSoundOutput>();
    return seams;
}
} // namespace

Engine::Engine(const Config *config, EngineSeams seams)
    : m_config(config)
    , m_seams(withDefaults(std::move(seams)))
    , m_pictures(std::make_unique<FrameMailbox>())
    , m_playback(this, config, &m_controls)
{
    qRegisterMetaType<PlayRequest>();
    setObjectName(QStringLiteral("engine")); // the thread's name in top and gdb
    // FFmpeg's log level is global: this silences it for the whole process.
    av_log_set_level(AV_LOG_QUIET);
    moveToThread(this);
}

Engine::~Engine()
{
    stop(false, true);
    quit();
    // Blocks until a running job has left playJob, which uses the player up to its end; only then
    // may the player be deleted.
    wait();
    racemarks::delivered();
    delete m_player;
    m_playback.shutdown();
    m_playback.closeMedia();
}

void Engine::start()
{
    m_player = new Player(this, m_pictures.get(), *m_seams.clock, *m_seams.sound);
    m_playback.start(m_player);
    QThread::start(QThread::InheritPriority);
    QMetaObject::invokeMethod(this, "startSoundClient", Qt::QueuedConnection);
}

void Engine::startSoundClient()
{
    m_seams.sound->prepare();
}

void Engine::play(const PlayRequest &request)
{
    // Counted before the call is queued, so a waiting stop sees the job at once and its count-down
    // cannot come first.
    ++m_pendingJobs;
    {
        std::lock_guard<std::mutex> lock(m_jobsLock);
        // The stop count lets a job be told apart that was stopped while queued: stored as 3, with
        // one stop since, it meets a counter of 4.
        m_jobs.push_back({request, m_controls.stopCount.load()});
    }
    // One queued call per job, so the calls take the jobs in order.
    QMetaObject::invokeMethod(this, "takeJob", Qt::QueuedConnection);
}

void Engine::takeJob()
{
    QueuedJob job;
    {
        std::lock_guard<std::mutex> lock(m_jobsLock);
        // Not empty here: play puts the job in before it queues this call. The lock is released
        // before playing, so play does not block for a whole lesson.
        job = m_jobs.front();
        m_jobs.pop_front();
    }
    playJob(job.request, job.stopCount);
}

void Engine::stop(bool wait, bool quitting)
{
    if (m_player)
        m_player->halt(false);
    m_quitting = quitting;
    m_controls.stopRequested = true;
    // Counted before the input hears of it: a job starting meanwhile sees one or the other.
    ++m_controls.stopCount;
    m_playback.cancel();
    if (!wait)
        return;
    bool waited = false;
    while (m_pendingJobs.load() > 0) {
        waited = true;
        QThread::msleep(kStopPollMs);
        // Slots run inside this loop, and a job they queue is waited for as well.
        QCoreApplication::processEvents();
    }
    // A job posts its Stopped before it counts itself out: delivered here, so whoever keeps
    // the lesson's record (the resume position) has it when the stop returns.
    if (waited)
        QCoreApplication::processEvents();
}

void Engine::playerFailed(int code, int detail)
{
    // Error goes out before the job is told to end, so receivers see it before Stopped.
    if (!m_controls.stopRequested.load() && !m_errorReported.exchange(true))
        emit Error(code, detail, QString());
    m_player->halt(false);
    m_controls.stopRequested = true;
    m_playback.cancel();
}

void Engine::seek(int second, SeekMode mode)
{
    if (m_controls.seekPending.load() || !m_playback.opened())
        return;
    m_controls.seekTarget = second;
    if (second > m_playback.playableLimit()) {
        qCDebug(lcEngine, "seek to %d s left alone: playable up to %d s", second, m_playback.playableLimit());
        return;
    }
    qCInfo(lcEngine, "seek from %d s to %d s (mode %d)", m_playback.position(), second, int(mode));
    m_controls.seekMode = mode;
    // Raised last, so a job that sees the flag finds the target and mode of this seek already in
    // place.
    m_controls.seekPending = true;
    m_player->clear();
}

bool Engine::setPlaying(int mode)
{
    if (m_controls.stopRequested.load() || !m_player)
        return false;
    const bool playing = mode < 0 ? !m_player->isPlaying() : mode > 0;
    m_player->setPlaying(playing);
    emit Paused(!playing);
    return playing;
}

void Engine::setSpeed(double speed)
{
    m_controls.speed = speed;
    m_controls.tempoPending = true;
}

void Engine::setVolume(double gain)
{
    m_controls.gain = gain;
    m_controls.volumePending = true;
}

void Engine::setVideoSize(const QSize &size)
{
    m_controls.setTargetBox(size);
    m_controls.sizePending = true;
}

void Engine::playJob(const PlayRequest &request, unsigned stopCount)
{
    qCDebug(lcEngine, "job %llu: %s", request.job, qUtf8Printable(request.path));
    emit Starting(request.job);
    m_playback.begin(stopCount);
    m_errorReported = false;
    try {
        m_playback.openFile(request);
        // Error::None is the way out for a stop: the catch reports nothing for it, and the closing
        // below runs as after any other end.
        if (m_playback.stopping())
            throw EX(Error::None);
        m_playback.openMedia();
        if (m_playback.stopping())
            throw EX(Error::None);
        const QSize shown = m_playback.shownSize();
        qCInfo(lcEngine, "job %llu opened: %d s, picture %dx%d, %s", request.job, m_playback.duration(), shown.width(),
            shown.height(), m_playback.hasSound() ? "with sound" : "no sound");
        emit Started(request.job, shown.width(), shown.height());
        m_playback.resumeAt(request.resume);
        m_playback.run();
    } catch (const EX &e) {
        if (!m_playback.stopping() && e.code != Error::None && !m_errorReported.exchange(true))
            emit Error(e.code, e.detail, e.text);
        if (!m_playback.stopping() && e.code != Error::None)
            qCInfo(lcEngine, "job %llu failed: code %d, detail %d%s%s", request.job, e.code, e.detail,
                e.text.isEmpty() ? "" : ", ", qUtf8Printable(e.text));
    }
    // At program end nobody listens for Stopped any more; the resources are still released.
    m_player->halt(true);
    m_playback.closeFile();
    qCInfo(lcEngine, "job %llu stopped at %d s%s", request.job, m_playback.position(),
        m_quitting.load() ? " (the program ends)" : "");
    if (!m_quitting.load()) {
        m_playback.endSeekRing(m_errorReported.load());
        emit Stopped(request.job);
    }
    m_playback.closeMedia();
    // Last of all: a waiting stop returns on 0, when the job's file and media have been closed.
    --m_pendingJobs;
}
