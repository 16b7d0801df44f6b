#include "player/decoder.h"

#include "core/config.h"
#include "core/racemarks.h"
#include "player/ffmpeg.h"
#include "player/player.h"

#include <QCoreApplication>
#include <QMetaMethod>

namespace {
// Poll period while waiting for the player to show and play out everything decoded.
constexpr int kDrainPollMs = 10;
// Poll period of a waiting stop on the user-interface thread.
constexpr int kStopPollMs = 5;
// A saved position this close to the end starts the lesson from the beginning.
constexpr int kResumeTailSeconds = 30;
} // namespace

Decoder::Decoder(const Config *config)
    : m_config(config)
    , m_input(config, this)
{
    qRegisterMetaType<PlayRequest>();
    qRegisterMetaType<AVFrame *>("AVFrame*");
    av_log_set_level(AV_LOG_QUIET);
    moveToThread(this);
}

Decoder::~Decoder()
{
    stop(false, true);
    quit();
    wait();
    racemarks::delivered();
    delete m_player;
    m_input.shutdown();
    closeInput();
}

void Decoder::start()
{
    m_player = new Player(this);
    m_input.start();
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
    // Counted before the input hears of it: a job starting meanwhile sees one or the other.
    ++m_stopCount;
    m_input.cancel();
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

bool Decoder::paintConnected() const
{
    return isSignalConnected(QMetaMethod::fromSignal(&Decoder::Paint));
}

void Decoder::failFromPlayer(int code, int detail)
{
    // Error goes out before the job is told to end, so receivers see it before Stopped.
    if (!m_stopRequested.load() && !m_errorReported.exchange(true))
        emit Error(code, detail, QString());
    m_player->halt(false);
    m_stopRequested = true;
    m_input.cancel();
}

void Decoder::seek(int second, SeekMode mode)
{
    if (m_seekPending.load() || !m_opened.load())
        return;
    m_seekTarget = second;
    if (second > m_playableLimit.load())
        return;
    m_seekMode = mode;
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
    emit Starting(request.job);
    m_seekPending = false;
    m_seeked = false;
    // A stop that came after this job was queued still applies to it: stopping() compares the
    // counts, so a stop landing between these lines is not undone by the reset.
    m_jobStopCount = stopCount;
    m_stopRequested = false;
    m_errorReported = false;
    m_input.begin();
    if (stopping())
        m_input.cancel();
    m_sound.reset();
    m_picture.reset();
    m_seekBegan = -1;
    m_seekNoticeShown = false;
    m_limitBytes = -1;
    m_duration = -1;
    m_playableLimit = -1;
    m_position = -1;
    try {
        const int resume = request.resume;
        m_input.open(request);
        m_input.waitReady();
        if (stopping())
            throw EX(Error::None);
        openInput();
        m_opened = true;
        m_input.setDemuxing(true);
        if (stopping())
            throw EX(Error::None);
        const QSize shown = m_picture.isOpen() ? m_picture.geometry().display() : QSize(0, 0);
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
        qInfo("crash code= %d error= %d", e.code, e.detail);
    }
    // At program end nobody listens for Stopped any more; the resources are still released.
    m_player->halt(true);
    m_input.close();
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

void Decoder::openInput()
{
    m_demuxer.open(&m_input);
    m_input.setMediaDuration(m_demuxer.format()->duration);
    m_duration = m_demuxer.durationSeconds();
    // The last stream of each kind is the one played; only that one is opened, so no
    // decoder, graph or player start is left behind by an earlier one.
    AVStream *video = m_demuxer.pictureStream();
    AVStream *audio = m_demuxer.soundStream();
    // A lesson of sound alone shows its own cover while it is heard.
    if (m_demuxer.coverStream() && !video && audio) {
        const QImage cover = m_demuxer.cover();
        if (!cover.isNull())
            emit Cover(cover);
    }
    AVFormatContext *format = m_demuxer.format();
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        AVStream *s = format->streams[i];
        if (s == video)
            openPictures(s);
        else if (s == audio)
            openSound(s);
    }
    if (!m_sound.stream() && m_picture.stream())
        m_player->beginPictures();
}

void Decoder::openPictures(AVStream *stream)
{
    m_picture.prepare(m_demuxer.format(), stream);
    const QSize shown = m_picture.geometry().display();
    emit Video(shown.width(), shown.height());
    const bool painter = m_painterFrames.load();
    m_player->setPainterPath(painter);
    // The graph is built at the current size: nothing is pending for it.
    if (painter)
        m_sizePending = false;
    m_picture.open(painter, targetBox(), m_config->vquality.load());
}

void Decoder::openSound(AVStream *stream)
{
    // The graph is built with the current speed and gain: nothing is pending for it.
    m_tempoPending = false;
    m_volumePending = false;
    m_sound.open(stream, m_speed.load(), m_gain.load(), [this](int channels) {
        const Player::Output out = Player::chooseOutput(*m_config, channels);
        m_player->beginOutput(out.format, out.device);
        return out;
    });
}

void Decoder::closeInput()
{
    m_opened = false;
    m_sound.close();
    m_picture.close();
    m_demuxer.close();
    m_input.forgetError();
}

QSize Decoder::targetBox() const
{
    const quint64 box = m_targetSize.load();
    return QSize(int(quint32(box >> 32)), int(quint32(box & 0xffffffffu)));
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
