#include "player/player.h"

#include "core/config.h"
#include "core/logging.h"
#include "core/racemarks.h"
#include "player/avclock.h"
#include "player/ex.h"
#include "player/ffmpeg.h"
#include "player/framemailbox.h"

#include <QAudioOutput>

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>

namespace {
// Device buffer in sample frames: 213 ms at 48 kHz.
constexpr int kDeviceFrames = 10240;
// Poll period while sound is being heard or waits for room: the device reports what it holds
// only when asked, and this thread has no event loop for notifications.
constexpr double kPollSeconds = 0.004;
// Longest sleep with nothing to do, so stop, drain and the clock are looked at regularly.
constexpr double kIdleSeconds = 0.05;
// A picture this close to its time is shown now rather than after another sleep.
constexpr double kEarlySeconds = 0.002;
// Poll period while a due picture waits for the screen to take the one before it.
constexpr double kScreenPollSeconds = 0.002;
// A screen that takes no picture for this long is not waited for any more (a window that is
// busy elsewhere): the pictures go out as they fall due, each replacing the one untaken.
constexpr double kScreenWaitSeconds = 0.25;
// A gap this long between the sound written and the next sound is filled with silence, so the
// sound after it is heard at its time (sound that starts late, a hole in the sound).
constexpr double kGapSeconds = 0.04;
// A longer gap is taken for broken timestamps: the sound is written at once.
constexpr double kMaxGapSeconds = 30.0;
// A device that holds sound but has not played any of it for this long is waiting for more
// before it starts (it starts only with a full buffer): it gets silence.
constexpr double kStallSeconds = 0.25;

double mediaSeconds(int64_t ts, AVRational tb)
{
    return ts == AV_NOPTS_VALUE || tb.den == 0 ? std::numeric_limits<double>::quiet_NaN() : double(ts) * av_q2d(tb);
}
} // namespace

// The output device of the player thread: QAudioOutput in push mode, with what the clock needs
// to know (frames still held) and what a seek needs (dropping what it holds).
class AudioDevice
{
public:
    AudioDevice(const QAudioDeviceInfo &device, const QAudioFormat &format)
        : m_output(device, format), m_bytesPerFrame(format.bytesPerFrame()),
          m_silence(format.sampleType() == QAudioFormat::UnSignedInt ? char(0x80) : char(0))
    {
        m_output.setBufferSize(m_bytesPerFrame * kDeviceFrames);
    }
    bool start()
    {
        m_io = m_bytesPerFrame > 0 ? m_output.start() : nullptr;
        m_suspended = false;
        return m_io != nullptr;
    }
    // Drops what the device holds and starts again empty.
    bool restart()
    {
        m_output.reset();
        return start();
    }
    void suspend()
    {
        if (!m_suspended) {
            m_output.suspend();
            m_suspended = true;
        }
    }
    void resume()
    {
        if (m_suspended) {
            m_output.resume();
            m_suspended = false;
        }
    }
    bool suspended() const { return m_suspended; }
    QAudio::Error error() const { return m_output.error(); }
    // Sample frames written but not yet played.
    qint64 held() const { return qMax(0, m_output.bufferSize() - m_output.bytesFree()) / m_bytesPerFrame; }
    qint64 room() const { return m_output.bytesFree() / m_bytesPerFrame; }
    // Writes up to frames sample frames; returns the frames taken.
    qint64 write(const char *data, qint64 frames)
    {
        const qint64 n = m_io->write(data, frames * m_bytesPerFrame);
        return n > 0 ? n / m_bytesPerFrame : 0;
    }
    qint64 writeSilence(qint64 frames)
    {
        if (m_zeros.isEmpty())
            m_zeros = QByteArray(m_bytesPerFrame * 1024, m_silence);
        const qint64 n = qMin<qint64>(frames, m_zeros.size() / m_bytesPerFrame);
        return write(m_zeros.constData(), n);
    }
    int bytesPerFrame() const { return m_bytesPerFrame; }
    void stop() { m_output.reset(); }

private:
    QAudioOutput m_output;
    const int m_bytesPerFrame;
    const char m_silence;
    QIODevice *m_io = nullptr;
    bool m_suspended = false;
    QByteArray m_zeros;
};

// What the player thread holds out of the queue.
struct Player::Stage
{
    std::deque<AVFrame *> pictures; // waiting for their time, in presentation order
    std::deque<AVFrame *> held;     // sound taken while awaiting the first picture after a seek
    AVFrame *sound = nullptr;       // sound being written
    qint64 soundDone = 0;           // sample frames of it written
    double soundMedia = 0;          // its media time
    double soundPerFrame = 0;       // media seconds per sample frame
    qint64 silence = 0;             // sample frames of silence to write before it
    double silenceMedia = 0;
    double silencePerFrame = 0;
    qint64 realEnd = 0;             // frame index just after the last lesson sound written
    qint64 lastHeard = -1;          // the device's last report and when it moved
    double lastHeardWall = 0;
    double screenWaitSince = -1;    // when a due picture began to wait for the screen
    bool screenBusy = false;        // a due picture waits for the screen
};

Player::Player(PlayerHost *host, FrameMailbox *pictures)
    : m_host(host)
    , m_mailbox(pictures)
{
    m_clockMedia = std::numeric_limits<double>::quiet_NaN();
    setObjectName(QStringLiteral("player")); // the thread's name in top and gdb
    moveToThread(this);
}

Player::~Player()
{
    halt(true);
}

double Player::wallSeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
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
    m_inputEnded = false;
    m_drained = false;
    m_inputWaits = false;
    m_heldForInput = false;
    m_asideSound = 0;
    m_asidePictures = 0;
    m_clockMedia = std::numeric_limits<double>::quiet_NaN();
    m_running = true;
    QThread::start(QThread::TimeCriticalPriority);
}

void Player::beginPictures()
{
    m_withAudio = false;
    m_playing = true;
    m_awaitingPicture = false;
    m_inputEnded = false;
    m_drained = false;
    m_inputWaits = false;
    m_heldForInput = false;
    m_asideSound = 0;
    m_asidePictures = 0;
    m_clockMedia = std::numeric_limits<double>::quiet_NaN();
    m_running = true;
    QThread::start(QThread::TimeCriticalPriority);
}

bool Player::push(AVFrame *frame, int waitMs)
{
    const bool picture = frame->width > 0;
    {
        std::unique_lock<std::mutex> lock(m_queueLock);
        const auto full = [&] { return m_running.load() && !roomFor(picture); };
        if (full()) {
            m_notFull.wait_for(lock, std::chrono::milliseconds(qMax(1, waitMs)));
            if (full())
                return false;
        }
        if (m_running.load()) {
            (picture ? m_pictures : m_sound).push_back(frame);
            m_drained = false;
            m_wake.notify_all();
            return true;
        }
    }
    av_frame_free(&frame);
    return true;
}

bool Player::hasRoom(bool picture)
{
    std::unique_lock<std::mutex> lock(m_queueLock);
    if (!m_running.load())
        return true; // what comes is dropped at once
    return roomFor(picture);
}

bool Player::roomFor(bool picture) const
{
    return picture ? int(m_pictures.size()) + m_asidePictures.load() < kPictureLimit
                   : int(m_sound.size()) + m_asideSound.load() < kSoundLimit;
}

void Player::waitRoom(int waitMs, bool forPictures, bool forSound)
{
    std::unique_lock<std::mutex> lock(m_queueLock);
    const unsigned generation = m_generation.load();
    m_notFull.wait_for(lock, std::chrono::milliseconds(qMax(1, waitMs)), [&] {
        return !m_running.load() || m_generation.load() != generation || (forPictures && roomFor(true))
               || (forSound && roomFor(false));
    });
}

void Player::endOfInput()
{
    std::unique_lock<std::mutex> lock(m_queueLock);
    m_inputEnded = true;
    m_wake.notify_all();
}

void Player::clear()
{
    std::deque<AVFrame *> dropped, droppedPictures;
    {
        std::unique_lock<std::mutex> lock(m_queueLock);
        dropped.swap(m_sound);
        droppedPictures.swap(m_pictures);
        ++m_generation;
        m_inputEnded = false; // a seek: more comes
        m_drained = false;
        m_notFull.notify_all();
        m_wake.notify_all(); // the player drops what it holds
    }
    for (AVFrame *f : dropped)
        av_frame_free(&f);
    for (AVFrame *f : droppedPictures)
        av_frame_free(&f);
}

void Player::halt(bool wait)
{
    {
        std::unique_lock<std::mutex> lock(m_queueLock);
        m_running = false;
        m_wake.notify_all();
        m_notFull.notify_all();
    }
    if (wait) {
        QThread::wait();
        racemarks::delivered();
    }
    clear();
}

int Player::queued()
{
    std::unique_lock<std::mutex> lock(m_queueLock);
    return int(m_sound.size() + m_pictures.size()) + m_asideSound.load() + m_asidePictures.load();
}

void Player::awaitPicture()
{
    std::unique_lock<std::mutex> lock(m_queueLock);
    m_awaitingPicture = true;
    m_wake.notify_all();
}

void Player::setPlaying(bool playing)
{
    std::unique_lock<std::mutex> lock(m_queueLock);
    m_playing = playing;
    m_wake.notify_all();
}

void Player::setInputWaits(bool waits)
{
    std::unique_lock<std::mutex> lock(m_queueLock);
    m_inputWaits = waits;
    m_wake.notify_all();
}

double Player::lateBy(double media) const
{
    const double clock = m_clockMedia.load();
    if (std::isnan(clock) || std::isnan(media))
        return 0;
    return clock + (wallSeconds() - m_clockWall.load()) * m_clockRate.load() - media;
}

void Player::publishClock(const AvClock &clock, double wall)
{
    m_clockMedia = clock.valid() ? clock.now(wall) : std::numeric_limits<double>::quiet_NaN();
    m_clockWall = wall;
    m_clockRate = clock.valid() ? clock.rate() : 0.0;
}

void Player::setAside(int sound, int pictures)
{
    if (sound == m_asideSound.load() && pictures == m_asidePictures.load())
        return;
    std::unique_lock<std::mutex> lock(m_queueLock);
    const bool fewer = sound < m_asideSound.load() || pictures < m_asidePictures.load();
    m_asideSound = sound;
    m_asidePictures = pictures;
    if (fewer)
        m_notFull.notify_all();
}

AVFrame *Player::tryTake(unsigned *generation, bool picture)
{
    std::unique_lock<std::mutex> lock(m_queueLock);
    std::deque<AVFrame *> &queue = picture ? m_pictures : m_sound;
    if (queue.empty() || !m_running.load())
        return nullptr;
    AVFrame *frame = queue.front();
    queue.pop_front();
    // Held now instead of queued: no room is made, so the producer is not woken for nothing.
    ++(picture ? m_asidePictures : m_asideSound);
    *generation = m_generation.load();
    return frame;
}

void Player::present(AVFrame *frame)
{
    m_awaitingPicture = false;
    m_mailbox->put(frame);
}

void Player::outputFailed(int error)
{
    m_running = false;
    qCInfo(lcPlayer, "audio output failed: error %d", error);
    m_host->playerFailed(Error::AudioOutput, error);
}

void Player::dropStage(Stage &stage)
{
    for (AVFrame *f : stage.pictures)
        av_frame_free(&f);
    for (AVFrame *f : stage.held)
        av_frame_free(&f);
    av_frame_free(&stage.sound);
    stage = Stage();
}

void Player::presentDue(Stage &stage, AvClock &clock, double wall)
{
    // Every picture is handed out, a late one at once: the surface keeps only the newest, and
    // the decoder already gave up the pictures that were hopelessly late.
    stage.screenBusy = false;
    const auto due = [&](const AVFrame *f) {
        const double t = mediaSeconds(f->pts, f->time_base);
        return std::isnan(t) || t <= clock.now(wall) + kEarlySeconds;
    };
    while (!stage.pictures.empty() && due(stage.pictures.front())) {
        if (m_painterPath.load() && m_mailbox->holds()) {
            // The screen has not taken the last picture yet: with the one it shows, two are
            // out. Pictures are not queued behind each other (each a whole picture held, shown
            // late in a burst): the newest due one waits for the screen, the older ones are
            // given up.
            if (stage.pictures.size() > 1 && due(stage.pictures[1])) {
                av_frame_free(&stage.pictures.front());
                stage.pictures.pop_front();
                continue;
            }
            if (stage.screenWaitSince < 0)
                stage.screenWaitSince = wall;
            if (wall - stage.screenWaitSince < kScreenWaitSeconds) {
                stage.screenBusy = true;
                return;
            }
        }
        stage.screenWaitSince = -1;
        AVFrame *f = stage.pictures.front();
        stage.pictures.pop_front();
        present(f);
    }
}

void Player::beginSound(Stage &stage, AvClock &clock, AVFrame *frame, double wall, bool dropPast)
{
    double media = mediaSeconds(frame->pts, frame->time_base);
    double duration = double(frame->pkt_duration) * av_q2d(frame->time_base);
    if (!(duration > 0) && frame->sample_rate > 0)
        duration = double(frame->nb_samples) * m_host->playbackSpeed() / frame->sample_rate;
    if (std::isnan(media))
        media = clock.hasSound() ? clock.writtenEnd() : (clock.valid() ? clock.now(wall) : 0.0);
    stage.silence = 0;
    if (clock.valid()) {
        // Where the next frame written lands: after what the device holds, or now.
        const double next = clock.deviceHolds() ? clock.writtenEnd() : clock.now(wall);
        if (dropPast && media + duration <= next) {
            av_frame_free(&frame); // sound from before the picture a seek landed on
            return;
        }
        const double gap = media - next;
        const double speed = clock.deviceHolds() && duration > 0 && frame->nb_samples > 0
                                 ? duration / frame->nb_samples * m_format.sampleRate()
                                 : qMax(0.01, m_host->playbackSpeed());
        if (gap > kGapSeconds && gap < kMaxGapSeconds) {
            stage.silence = qint64(std::llround(gap / speed * m_format.sampleRate()));
            stage.silenceMedia = next;
            stage.silencePerFrame = stage.silence > 0 ? gap / double(stage.silence) : 0;
        }
        // Sound behind the clock is written as it is: the sound is the master, the pictures wait.
    }
    stage.sound = frame;
    stage.soundDone = 0;
    stage.soundMedia = media;
    stage.soundPerFrame = frame->nb_samples > 0 ? duration / frame->nb_samples : 0;
}

bool Player::writeSound(Stage &stage, AvClock &clock, AudioDevice *out)
{
    qint64 room = out->room();
    while (room > 0 && (stage.silence > 0 || stage.sound)) {
        qint64 got = 0;
        if (stage.silence > 0) {
            got = out->writeSilence(qMin(room, stage.silence));
            clock.wrote(stage.silenceMedia, double(got) * stage.silencePerFrame, got);
            stage.silenceMedia += double(got) * stage.silencePerFrame;
            stage.silence -= got;
        } else {
            AVFrame *f = stage.sound;
            const qint64 left = f->nb_samples - stage.soundDone;
            const char *data = reinterpret_cast<const char *>(f->data[0]) + stage.soundDone * out->bytesPerFrame();
            got = out->write(data, qMin(room, left));
            clock.wrote(stage.soundMedia + double(stage.soundDone) * stage.soundPerFrame, double(got) * stage.soundPerFrame, got);
            stage.soundDone += got;
            stage.realEnd = clock.written();
            if (stage.soundDone >= f->nb_samples)
                av_frame_free(&stage.sound);
        }
        if (got <= 0)
            break; // the device took nothing after all; an error is reported on the next turn
        room -= got;
    }
    return stage.silence > 0 || stage.sound;
}

void Player::takeFrames(Stage &stage, AvClock &clock, double wall, unsigned generation)
{
    for (;;) {
        if (!stage.sound && stage.silence == 0 && !stage.held.empty() && !m_awaitingPicture.load()) {
            AVFrame *f = stage.held.front();
            stage.held.pop_front();
            beginSound(stage, clock, f, wall, true);
            continue;
        }
        // Pictures are taken as they come: they may be due before the sound waiting for room
        // is written. Sound is taken when the device has taken what came before.
        const bool soundWaits = stage.sound || stage.silence > 0;
        unsigned taken = 0;
        AVFrame *f = tryTake(&taken, true);
        if (!f && !soundWaits)
            f = tryTake(&taken, false);
        if (!f)
            return;
        if (taken != generation) {
            av_frame_free(&f); // cleared meanwhile: the next turn starts afresh
            return;
        }
        if (f->width > 0) {
            const double t = mediaSeconds(f->pts, f->time_base);
            if (m_awaitingPicture.load() || !clock.valid()) {
                // The first picture of a start or a seek is shown at once, and the clock starts
                // from it (unless sound already drives it).
                if (!clock.hasSound())
                    clock.start(std::isnan(t) ? 0.0 : t, wall);
                present(f);
            } else {
                stage.pictures.push_back(f);
            }
        } else if (!m_withAudio) {
            av_frame_free(&f);
        } else if (m_awaitingPicture.load()) {
            stage.held.push_back(f);
        } else {
            beginSound(stage, clock, f, wall, false);
        }
    }
}

void Player::run()
{
    std::unique_ptr<AudioDevice> out;
    if (m_withAudio) {
        out = std::make_unique<AudioDevice>(m_device, m_format);
        if (!out->start()) {
            outputFailed(int(out->error() == QAudio::NoError ? QAudio::OpenError : out->error()));
            return;
        }
    }
    if (out)
        qCDebug(lcPlayer, "starts: sound at %d Hz, %d channels", m_format.sampleRate(), m_format.channelCount());
    else
        qCDebug(lcPlayer, "starts: pictures only");
    AvClock clock(m_format.sampleRate());
    Stage stage;
    unsigned generation = m_generation.load();
    while (m_running.load()) {
        double wall = wallSeconds();
        if (m_generation.load() != generation) {
            // A seek or a stop emptied the queue: what this thread holds goes too, and so does
            // the sound the device still holds (it belongs before the seek).
            generation = m_generation.load();
            dropStage(stage);
            setAside(0, 0);
            if (out && clock.hasSound() && !out->restart()) {
                outputFailed(int(out->error() == QAudio::NoError ? QAudio::OpenError : out->error()));
                break;
            }
            clock.reset();
        }
        const bool playing = m_playing.load();
        if (!playing && !m_awaitingPicture.load()) {
            // Paused: the sound stops with the picture and the clock stands still.
            if (out)
                out->suspend();
            clock.freeze(wall);
            publishClock(clock, wall);
            std::unique_lock<std::mutex> lock(m_queueLock);
            if (m_running.load() && !m_playing.load() && !m_awaitingPicture.load() && m_generation.load() == generation)
                m_wake.wait(lock);
            continue;
        }
        if (playing && m_inputWaits.load() && !m_awaitingPicture.load() && clock.valid() && stage.pictures.empty()) {
            std::unique_lock<std::mutex> lock(m_queueLock);
            if (m_pictures.empty() && m_inputWaits.load() && m_generation.load() == generation) {
                // Waiting for the lesson's bytes with no picture left: the sound stands still
                // where the pictures ran out, and goes on with them.
                lock.unlock();
                if (out)
                    out->suspend();
                clock.freeze(wall);
                publishClock(clock, wall);
                m_heldForInput = true;
                lock.lock();
                if (m_running.load() && m_inputWaits.load() && m_pictures.empty() && m_generation.load() == generation)
                    m_wake.wait_for(lock, std::chrono::milliseconds(long(kIdleSeconds * 1000)));
                continue;
            }
        }
        m_heldForInput = false;
        if (playing && clock.frozen()) {
            if (out)
                out->resume();
            clock.thaw(wall);
            stage.lastHeardWall = wall; // the device was still on purpose
        }
        if (out) {
            const QAudio::Error error = out->error();
            if (error != QAudio::NoError && error != QAudio::UnderrunError) {
                outputFailed(int(error));
                break;
            }
        }
        clock.setFreeRate(qMax(0.01, m_host->playbackSpeed()), wall);
        if (out && !out->suspended()) {
            clock.heard(out->held(), wall);
            if (clock.heardIndex() != stage.lastHeard) {
                stage.lastHeard = clock.heardIndex();
                stage.lastHeardWall = wall;
            }
        }
        if (playing)
            presentDue(stage, clock, wall);
        takeFrames(stage, clock, wall, generation);
        bool soundWaits = false;
        if (out && playing) {
            soundWaits = writeSound(stage, clock, out.get());
            // A device that starts only once its buffer is full never starts on the last few
            // frames of a lesson (or of a stretch of sound): silence behind them lets it play.
            if (!soundWaits && clock.deviceHolds() && wall - stage.lastHeardWall > kStallSeconds && out->room() > 0) {
                stage.silence = out->room();
                stage.silenceMedia = clock.writtenEnd();
                stage.silencePerFrame = qMax(0.01, m_host->playbackSpeed()) / m_format.sampleRate();
                soundWaits = writeSound(stage, clock, out.get());
                stage.lastHeardWall = wall;
            }
        }
        if (playing)
            presentDue(stage, clock, wall); // the clock may have started just now

        setAside(int(stage.held.size()) + (stage.sound ? 1 : 0), int(stage.pictures.size()));
        const bool heardAll = !out || !clock.deviceHolds() || clock.heardIndex() >= stage.realEnd;
        const bool stageEmpty = stage.pictures.empty() && stage.held.empty() && !stage.sound && stage.silence == 0;
        bool starved = false;
        {
            // Under the lock, so a frame pushed just now (or the end of input) is not missed.
            std::unique_lock<std::mutex> lock(m_queueLock);
            const bool queuesEmpty = m_sound.empty() && m_pictures.empty();
            m_drained = m_inputEnded.load() && queuesEmpty && stageEmpty && heardAll && m_generation.load() == generation;
            starved = !m_inputEnded.load() && queuesEmpty && stageEmpty;
        }
        wall = wallSeconds();
        // Nothing to show or hear while more is to come: the decoder waits (for the download,
        // say). The clock waits with it, so the lesson goes on from where it stopped.
        if (playing && starved && !(out && clock.deviceHolds()))
            clock.freeze(wall);
        publishClock(clock, wall);

        double sleep = kIdleSeconds;
        if (stage.screenBusy) {
            sleep = kScreenPollSeconds;
        } else if (!stage.pictures.empty() && clock.valid() && clock.rate() > 0) {
            const double t = mediaSeconds(stage.pictures.front()->pts, stage.pictures.front()->time_base);
            sleep = qMin(sleep, std::isnan(t) ? 0.0 : (t - clock.now(wall)) / clock.rate());
        }
        if (out && (soundWaits || clock.deviceHolds()))
            sleep = qMin(sleep, kPollSeconds);
        if (sleep <= 0.0005)
            continue;
        std::unique_lock<std::mutex> lock(m_queueLock);
        // A new frame is worth waking for unless sound already waits for room.
        if (m_running.load() && m_generation.load() == generation && m_pictures.empty() && (m_sound.empty() || soundWaits)
            && m_playing.load() == playing)
            m_wake.wait_for(lock, std::chrono::milliseconds(qMax<long>(1, long(sleep * 1000.0))));
    }
    dropStage(stage);
    setAside(0, 0);
    if (out)
        out->stop();
    qCDebug(lcPlayer, "ends");
}
