#include "player/player.h"

#include "core/config.h"
#include "core/logging.h"
#include "core/racemarks.h"
#include "player/avclock.h"
#include "player/engineclock.h"
#include "player/ex.h"
#include "player/ffmpeg.h"
#include "player/framemailbox.h"
#include "player/playerstage.h"
#include "player/sounddevice.h"

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>

namespace {
// Poll period while sound is being heard or waits for room: the device reports what it holds
// only when asked, and this thread has no event loop for notifications.
constexpr double kPollSeconds = 0.004;
// Longest sleep with nothing to do, so stop, drain and the clock are looked at regularly.
constexpr double kIdleSeconds = 0.05;
// Poll period while a due picture waits for the screen to take the one before it.
constexpr double kScreenPollSeconds = 0.002;
} // namespace

Player::Player(PlayerHost *host, FrameMailbox *pictures, const EngineClock &clock, SoundOutput &sound)
    : m_host(host)
    , m_mailbox(pictures)
    , m_clock(clock)
    , m_output(sound)
{
    m_clockMedia = std::numeric_limits<double>::quiet_NaN();
    setObjectName(QStringLiteral("player")); // the thread's name in top and gdb
    moveToThread(this);
}

Player::~Player()
{
    halt(true);
}



Player::Output Player::chooseOutput(const Config &config, int channels) const
{
    return m_output.choose(config, channels);
}

void Player::beginOutput(const Output &output)
{
    m_withAudio = true;
    m_format = output.format;
    m_choice = output;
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
            m_notFull.wait_for(lock, m_clock.realWait(std::chrono::milliseconds(qMax(1, waitMs))));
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
    m_notFull.wait_for(lock, m_clock.realWait(std::chrono::milliseconds(qMax(1, waitMs))), [&] {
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

int Player::untaken()
{
    std::unique_lock<std::mutex> lock(m_queueLock);
    return int(m_sound.size() + m_pictures.size());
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
    return clock + (m_clock.now() - m_clockWall.load()) * m_clockRate.load() - media;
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


void Player::outputFailed(int error)
{
    m_running = false;
    qCInfo(lcPlayer, "audio output failed: error %d", error);
    m_host->playerFailed(Error::AudioOutput, error);
}





void Player::run()
{
    std::unique_ptr<SoundDevice> out;
    if (m_withAudio) {
        out = m_output.open(m_choice, m_clock);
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
    PlayerStage stage(m_host, m_mailbox, m_awaitingPicture, m_format.sampleRate());
    unsigned generation = m_generation.load();
    while (m_running.load()) {
        double wall = m_clock.now();
        if (m_generation.load() != generation) {
            // A seek or a stop emptied the queue: what this thread holds goes too, and so does
            // the sound the device still holds (it belongs before the seek).
            generation = m_generation.load();
            stage.drop();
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
                    m_wake.wait_for(lock, m_clock.realWait(std::chrono::milliseconds(long(kIdleSeconds * 1000))));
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
            stage.presentDue(clock, wall, m_painterPath.load());
        stage.takeFrames(clock, wall, generation, m_withAudio,
            [this](unsigned *taken, bool picture) { return tryTake(taken, picture); });
        bool soundWaits = false;
        if (out && playing) {
            soundWaits = stage.writeSound(clock, out.get());
            if (!soundWaits)
                soundWaits = stage.unstall(clock, out.get(), wall);
        }
        if (playing)
            stage.presentDue(clock, wall, m_painterPath.load()); // the clock may have started just now

        setAside(int(stage.held.size()) + (stage.sound ? 1 : 0), int(stage.pictures.size()));
        const bool heardAll = !out || !clock.deviceHolds() || clock.heardIndex() >= stage.realEnd;
        const bool stageEmpty = stage.empty();
        bool starved = false;
        {
            // Under the lock, so a frame pushed just now (or the end of input) is not missed.
            std::unique_lock<std::mutex> lock(m_queueLock);
            const bool queuesEmpty = m_sound.empty() && m_pictures.empty();
            m_drained = m_inputEnded.load() && queuesEmpty && stageEmpty && heardAll && m_generation.load() == generation;
            starved = !m_inputEnded.load() && queuesEmpty && stageEmpty;
        }
        wall = m_clock.now();
        // Nothing to show or hear while more is to come: the decoder waits (for the download,
        // say). The clock waits with it, so the lesson goes on from where it stopped.
        if (playing && starved && !(out && clock.deviceHolds()))
            clock.freeze(wall);
        publishClock(clock, wall);

        double sleep = kIdleSeconds;
        if (stage.screenBusy) {
            sleep = kScreenPollSeconds;
        } else if (!stage.pictures.empty() && clock.valid() && clock.rate() > 0) {
            const double t = frameSeconds(stage.pictures.front()->pts, stage.pictures.front()->time_base);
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
            m_wake.wait_for(lock, m_clock.realWait(std::chrono::milliseconds(qMax<long>(1, long(sleep * 1000.0)))));
    }
    stage.drop();
    setAside(0, 0);
    if (out)
        out->stop();
    qCDebug(lcPlayer, "ends");
}
