#include "player/decoder.h"

#include "app/config.h"
#include "library/course.h"
#include "player/downloader.h"
#include "player/ffmpeg.h"
#include "player/player.h"

#include <QCoreApplication>
#include <QMetaMethod>
#include <QSqlQuery>
#include <QVariant>

namespace {
// Bytes that must be on disk before the demuxer is opened (its probe needs a header).
constexpr qint64 kReadyBytes = 1025;
// Poll period of the readiness wait, which also paces its Loading reports.
constexpr int kReadyPollMs = 250;
// Poll period while waiting for the player to show everything decoded.
constexpr int kDrainPollMs = 10;
// Poll period of a waiting stop on the user-interface thread.
constexpr int kStopPollMs = 5;
// A saved position this close to the end starts the lesson from the beginning.
constexpr int kResumeTailSeconds = 30;
} // namespace

Decoder::Decoder()
{
    qRegisterMetaType<WMedia *>("WMedia*");
    qRegisterMetaType<AVFrame *>("AVFrame*");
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
    delete m_player;
    delete m_downloader;
    closeInput();
    av_packet_free(&m_packet);
    av_frame_free(&m_videoFrame);
    av_frame_free(&m_audioFrame);
}

void Decoder::start()
{
    m_player = new Player(this);
    m_downloader = new Downloader(&m_file);
    QThread::start(QThread::InheritPriority);
}

void Decoder::setCourse(const QString &folder, const QString &downloadBase)
{
    stop(true, false);
    {
        QMutexLocker lock(&m_courseLock);
        m_courseFolder.setPath(folder);
    }
    m_downloader->setBase(downloadBase);
}

void Decoder::play(WMedia *item, const LessonRef &lesson)
{
    ++m_pendingJobs;
    int resume = 0;
    if (Config::instance()->pcont.load()) {
        QSqlQuery q;
        q.prepare(QStringLiteral("SELECT num FROM metas WHERE id=? AND key=0"));
        q.addBindValue(lesson.mid);
        if (q.exec() && q.next())
            resume = q.value(0).toInt();
    }
    const unsigned stops = m_stopCount.load();
    QMetaObject::invokeMethod(
        this, [this, item, lesson, resume, stops] { playJob(item, lesson, resume, stops); }, Qt::QueuedConnection);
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
    while (m_pendingJobs.load() > 0) {
        QThread::msleep(kStopPollMs);
        QCoreApplication::processEvents();
    }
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
}

void Decoder::seek(int second, int flags)
{
    if (m_seekPending.load() || !m_opened.load())
        return;
    m_seekTarget = second;
    if (second > m_playableLimit.load())
        return;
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

void Decoder::playJob(WMedia *item, const LessonRef &lesson, int resume, unsigned stopCount)
{
    emit Starting(item);
    m_seekPending = false;
    m_seeked = false;
    // A stop that came after this job was queued still applies to it.
    m_stopRequested = m_stopCount.load() != stopCount;
    m_errorReported = false;
    m_readPosition = 0;
    m_indexCursor = 0;
    m_videoFrameCounter = 0;
    m_limitBytes = -1;
    m_duration = -1;
    m_playableLimit = -1;
    m_position = -1;
    try {
        const bool low = useLowVariant(Config::instance()->vlow.load(), lesson.lowSize);
        const QString name = QString::fromLatin1(lesson.mid.toHex()) + (low ? QStringLiteral("L") : QString());
        const qint64 expected = low ? lesson.lowSize : lesson.size;
        {
            QMutexLocker lock(&m_courseLock);
            m_file.setFileName(m_courseFolder.filePath(name + QStringLiteral(".velt")));
        }
        if (!m_file.open(QIODevice::ReadWrite | QIODevice::Unbuffered))
            throw EX(ErrFileOpen, int(m_file.error()));
        m_expectedLength = expected;
        m_downloader->prepare(name, expected);
        readinessWait();
        if (stopping())
            throw EX(ErrStopped);
        openInput();
        m_opened = true;
        if (stopping())
            throw EX(ErrStopped);
        emit Started(item, m_videoCodec ? m_videoCodec->width : 0, m_videoCodec ? m_videoCodec->height : 0);
        if (resume < updatePlayableLimit() && m_duration.load() - resume > kResumeTailSeconds) {
            m_seekTarget = resume;
            if (resume != 0)
                m_seekPending = true;
        }
        if (!stopping()) {
            demuxLoop();
            if (!stopping())
                waitDrained();
        }
    } catch (const EX &e) {
        if (!stopping() && e.code != ErrStopped && !m_errorReported.exchange(true))
            emit Error(e.code, e.detail, e.text);
        qInfo("crash code= %d error= %d", e.code, e.detail);
    }
    // At program end nobody listens for Stopped any more; the resources are still released.
    m_player->halt(true);
    m_downloader->stopTransfer();
    m_file.close();
    if (!m_quitting.load())
        emit Stopped(item);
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
            throw EX(ErrStopped);
        if (m_downloader->errorCode() != 0)
            throw EX(m_downloader->errorCode(), fileError());
        emit Loading(0.0, m_downloader->errorText());
        QThread::msleep(kReadyPollMs);
    }
    m_readPosition = 0;
}

int Decoder::fileError()
{
    QMutexLocker lock(&m_downloader->fileLock());
    return int(m_file.error());
}

void Decoder::waitDrained()
{
    while (m_player->queued() > 0 && m_player->isRunning() && !stopping()) {
        updatePlayableLimit();
        QThread::msleep(kDrainPollMs);
    }
}
