#include "player/player.h"

#include "core/config.h"
#include "player/decoder.h"
#include "player/ex.h"
#include "player/ffmpeg.h"

#include <QAudioOutput>
#include <QElapsedTimer>

namespace {
// Device buffer in sample frames: 213 ms at 48 kHz, the most a picture can lead its sound.
constexpr int kDeviceFrames = 10240;
// Poll period while the device has no room (this thread has no event loop for notifications).
constexpr int kRoomPollMs = 3;
// A picture this late (ms) is shown at once and the timestamp clock starts again from it.
constexpr double kLateResetMs = 500.0;
} // namespace

Player::Player(Decoder *decoder) : m_decoder(decoder)
{
    moveToThread(this);
}

Player::~Player()
{
    halt(true);
}

Player::Output Player::chooseOutput(const Config &settings, int channels)
{
    const Config *config = &settings;
    Output out;
    out.device = QAudioDeviceInfo::defaultOutputDevice();
    const QString wanted = config->adevice();
    for (const QAudioDeviceInfo &d : QAudioDeviceInfo::availableDevices(QAudio::AudioOutput)) {
        if (d.realm() == QLatin1String("default") && d.deviceName() == wanted)
            out.device = d;
    }
    QAudioFormat f = out.device.preferredFormat();
    f.setCodec(QStringLiteral("audio/pcm"));
    f.setChannelCount(config->amono.load() ? 1 : channels);
    if (config->arate.load() > 0)
        f.setSampleRate(config->arate.load());
    const QString sample = config->asample();
    if (sample == QLatin1String("Int16")) {
        f.setSampleType(QAudioFormat::SignedInt);
        f.setSampleSize(16);
    } else if (sample == QLatin1String("Int32")) {
        f.setSampleType(QAudioFormat::SignedInt);
        f.setSampleSize(32);
    } else if (sample == QLatin1String("Float")) {
        f.setSampleType(QAudioFormat::Float);
    } else if (sample == QLatin1String("UInt8")) {
        f.setSampleType(QAudioFormat::UnSignedInt);
    }
    switch (f.sampleType()) {
    case QAudioFormat::UnSignedInt:
        f.setSampleSize(8);
        out.sampleName = "u8";
        break;
    case QAudioFormat::Float:
        f.setSampleSize(32);
        out.sampleName = "flt";
        break;
    case QAudioFormat::SignedInt:
        if (f.sampleSize() != 16 && f.sampleSize() != 32)
            f.setSampleSize(16);
        out.sampleName = f.sampleSize() == 32 ? "s32" : "s16";
        break;
    default:
        f.setSampleType(QAudioFormat::SignedInt);
        f.setSampleSize(16);
        out.sampleName = "s16";
        break;
    }
    out.format = f;
    out.channels = f.channelCount();
    return out;
}

void Player::beginOutput(const QAudioFormat &format, const QAudioDeviceInfo &device)
{
    m_withAudio = true;
    m_format = format;
    m_device = device;
    m_playing = true;
    m_awaitingPicture = false;
    m_running = true;
    QThread::start(QThread::TimeCriticalPriority);
}

void Player::beginPictures(int tbNum, int tbDen)
{
    m_withAudio = false;
    m_tbNum = tbNum;
    m_tbDen = tbDen > 0 ? tbDen : 1;
    m_playing = true;
    m_awaitingPicture = false;
    m_running = true;
    QThread::start(QThread::TimeCriticalPriority);
}

bool Player::push(AVFrame *frame, int waitMs)
{
    {
        QMutexLocker lock(&m_queueLock);
        if (m_running.load() && int(m_queue.size()) > kQueueLimit) {
            m_notFull.wait(&m_queueLock, qMax(1, waitMs));
            if (m_running.load() && int(m_queue.size()) > kQueueLimit)
                return false;
        }
        if (m_running.load()) {
            m_queue.push_back(frame);
            m_notEmpty.wakeAll();
            return true;
        }
    }
    av_frame_free(&frame);
    return true;
}

void Player::clear()
{
    std::deque<AVFrame *> dropped;
    {
        QMutexLocker lock(&m_queueLock);
        dropped.swap(m_queue);
        ++m_generation;
        m_notFull.wakeAll();
        m_resume.wakeAll(); // a timestamp wait holding a stale picture ends early
    }
    for (AVFrame *f : dropped)
        av_frame_free(&f);
}

void Player::halt(bool wait)
{
    {
        QMutexLocker lock(&m_queueLock);
        m_running = false;
        m_resume.wakeAll();
        m_notEmpty.wakeAll();
        m_notFull.wakeAll();
    }
    if (wait)
        QThread::wait();
    clear();
}

int Player::queued()
{
    QMutexLocker lock(&m_queueLock);
    return int(m_queue.size());
}

void Player::awaitPicture()
{
    QMutexLocker lock(&m_queueLock);
    m_awaitingPicture = true;
    m_resume.wakeAll();
}

void Player::setPlaying(bool playing)
{
    QMutexLocker lock(&m_queueLock);
    m_playing = playing;
    if (playing)
        m_resume.wakeAll();
}

AVFrame *Player::take(bool *paused, unsigned *generation)
{
    QMutexLocker lock(&m_queueLock);
    if (m_running.load() && !m_playing.load() && !m_awaitingPicture.load()) {
        m_resume.wait(&m_queueLock);
        *paused = true;
        return nullptr; // look again: woken by play, a seek or stop
    }
    if (m_queue.empty()) {
        if (!m_running.load())
            return nullptr;
        m_notEmpty.wait(&m_queueLock);
        if (m_queue.empty())
            return nullptr;
    }
    if (!m_running.load())
        return nullptr;
    AVFrame *frame = m_queue.front();
    m_queue.pop_front();
    *generation = m_generation.load();
    m_notFull.wakeAll();
    return frame;
}

void Player::present(AVFrame *frame)
{
    m_awaitingPicture = false;
    if (m_decoder->paintConnected())
        emit m_decoder->Paint(frame);
    else
        av_frame_free(&frame);
}

void Player::outputFailed(int error)
{
    m_running = false;
    m_decoder->failFromPlayer(Error::AudioOutput, error);
}

void Player::run()
{
    if (m_withAudio)
        runAudio();
    else
        runPictures();
}

void Player::runAudio()
{
    const int bytesPerFrame = m_format.bytesPerFrame();
    QAudioOutput output(m_device, m_format);
    output.setBufferSize(bytesPerFrame * kDeviceFrames);
    QIODevice *device = output.start();
    if (!device || bytesPerFrame <= 0) {
        outputFailed(int(output.error() == QAudio::NoError ? QAudio::OpenError : output.error()));
        return;
    }
    while (m_running.load()) {
        bool paused = false;
        unsigned generation = 0;
        AVFrame *frame = take(&paused, &generation);
        if (!frame)
            continue;
        if (frame->width > 0) {
            present(frame);
            continue;
        }
        if (m_awaitingPicture.load()) {
            av_frame_free(&frame);
            continue;
        }
        const QAudio::Error error = output.error();
        if (error != QAudio::NoError && error != QAudio::UnderrunError) {
            av_frame_free(&frame);
            outputFailed(int(error));
            break;
        }
        // Written in whole sample frames as room appears. Waiting for room for the whole frame
        // instead could wait for ever: a stream that starts only once its buffer is full never
        // makes room when the last frame exactly fits what is left.
        const char *data = reinterpret_cast<const char *>(frame->data[0]);
        qint64 left = qint64(frame->nb_samples) * bytesPerFrame;
        while (left > 0 && m_running.load() && generation == m_generation.load()) {
            const qint64 room = qMin(qint64(output.bytesFree()), left) / bytesPerFrame * bytesPerFrame;
            const qint64 n = room > 0 ? device->write(data, room) : 0;
            if (n <= 0) {
                const QAudio::Error e = output.error();
                if (e != QAudio::NoError && e != QAudio::UnderrunError)
                    break; // reported when the next frame is taken
                QThread::msleep(kRoomPollMs);
                continue;
            }
            data += n;
            left -= n;
        }
        av_frame_free(&frame);
    }
    output.reset();
}

void Player::runPictures()
{
    QElapsedTimer clock;
    clock.start();
    bool restart = true;
    int64_t lastPts = 0;
    double lastDue = 0;
    while (m_running.load()) {
        bool paused = false;
        unsigned generation = 0;
        AVFrame *frame = take(&paused, &generation);
        if (paused)
            restart = true;
        if (!frame)
            continue;
        const double now = clock.nsecsElapsed() / 1e6;
        double due = now;
        const int64_t pts = frame->pts;
        if (!restart && !m_awaitingPicture.load() && pts != AV_NOPTS_VALUE && pts >= lastPts) {
            const double speed = qMax(0.01, m_decoder->speed());
            due = lastDue + double(pts - lastPts) * m_tbNum / m_tbDen * 1000.0 / speed;
            if (due < now - kLateResetMs)
                due = now;
        }
        {
            QMutexLocker lock(&m_queueLock);
            double wait = due - clock.nsecsElapsed() / 1e6;
            while (wait > 0.5 && m_running.load() && generation == m_generation.load()) {
                m_resume.wait(&m_queueLock, qMax<unsigned long>(1, (unsigned long)wait));
                wait = due - clock.nsecsElapsed() / 1e6;
            }
        }
        if (!m_running.load() || generation != m_generation.load()) {
            av_frame_free(&frame);
            restart = true;
            continue;
        }
        restart = pts == AV_NOPTS_VALUE;
        lastPts = pts;
        lastDue = due;
        present(frame);
    }
}
