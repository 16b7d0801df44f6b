#include "player/playerstage.h"

#include "player/avclock.h"
#include "player/ffmpeg.h"
#include "player/framemailbox.h"
#include "player/playerhost.h"
#include "player/sounddevice.h"

#include <cmath>
#include <limits>

namespace {
// A picture this close to its time is shown now rather than after another sleep.
constexpr double kEarlySeconds = 0.002;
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
} // namespace

double frameSeconds(int64_t ts, AVRational tb)
{
    return ts == AV_NOPTS_VALUE || tb.den == 0 ? std::numeric_limits<double>::quiet_NaN() : double(ts) * av_q2d(tb);
}

void PlayerStage::drop()
{
    for (AVFrame *f : pictures)
        av_frame_free(&f);
    for (AVFrame *f : held)
        av_frame_free(&f);
    av_frame_free(&sound);
    static_cast<StageFrames &>(*this) = StageFrames();
}

void PlayerStage::present(AVFrame *frame)
{
    m_awaitingPicture = false;
    m_mailbox->put(frame);
}

void PlayerStage::presentDue(AvClock &clock, double wall, bool painterPath)
{
    // Every picture is handed out, a late one at once: the surface keeps only the newest, and
    // the decoder already gave up the pictures that were hopelessly late.
    screenBusy = false;
    const auto due = [&](const AVFrame *f) {
        const double t = frameSeconds(f->pts, f->time_base);
        return std::isnan(t) || t <= clock.now(wall) + kEarlySeconds;
    };
    while (!pictures.empty() && due(pictures.front())) {
        if (painterPath && m_mailbox->holds()) {
            // The screen has not taken the last picture yet: with the one it shows, two are
            // out. Pictures are not queued behind each other (each a whole picture held, shown
            // late in a burst): the newest due one waits for the screen, the older ones are
            // given up.
            if (pictures.size() > 1 && due(pictures[1])) {
                av_frame_free(&pictures.front());
                pictures.pop_front();
                continue;
            }
            if (screenWaitSince < 0)
                screenWaitSince = wall;
            if (wall - screenWaitSince < kScreenWaitSeconds) {
                screenBusy = true;
                return;
            }
        }
        screenWaitSince = -1;
        AVFrame *f = pictures.front();
        pictures.pop_front();
        present(f);
    }
}

void PlayerStage::beginSound(AvClock &clock, AVFrame *frame, double wall, bool dropPast)
{
    double media = frameSeconds(frame->pts, frame->time_base);
    double duration = double(frame->pkt_duration) * av_q2d(frame->time_base);
    if (!(duration > 0) && frame->sample_rate > 0)
        duration = double(frame->nb_samples) * m_host->playbackSpeed() / frame->sample_rate;
    if (std::isnan(media))
        media = clock.hasSound() ? clock.writtenEnd() : (clock.valid() ? clock.now(wall) : 0.0);
    silence = 0;
    if (clock.valid()) {
        // Where the next frame written lands: after what the device holds, or now.
        const double next = clock.deviceHolds() ? clock.writtenEnd() : clock.now(wall);
        if (dropPast && media + duration <= next) {
            av_frame_free(&frame); // sound from before the picture a seek landed on
            return;
        }
        const double gap = media - next;
        const double speed = clock.deviceHolds() && duration > 0 && frame->nb_samples > 0
                                 ? duration / frame->nb_samples * m_sampleRate
                                 : qMax(0.01, m_host->playbackSpeed());
        if (gap > kGapSeconds && gap < kMaxGapSeconds) {
            silence = qint64(std::llround(gap / speed * m_sampleRate));
            silenceMedia = next;
            silencePerFrame = silence > 0 ? gap / double(silence) : 0;
        }
        // Sound behind the clock is written as it is: the sound is the master, the pictures wait.
    }
    sound = frame;
    soundDone = 0;
    soundMedia = media;
    soundPerFrame = frame->nb_samples > 0 ? duration / frame->nb_samples : 0;
}

bool PlayerStage::writeSound(AvClock &clock, SoundDevice *out)
{
    qint64 room = out->room();
    while (room > 0 && (silence > 0 || sound)) {
        qint64 got = 0;
        if (silence > 0) {
            got = out->writeSilence(qMin(room, silence));
            clock.wrote(silenceMedia, double(got) * silencePerFrame, got);
            silenceMedia += double(got) * silencePerFrame;
            silence -= got;
        } else {
            AVFrame *f = sound;
            const qint64 left = f->nb_samples - soundDone;
            const char *data = reinterpret_cast<const char *>(f->data[0]) + soundDone * out->bytesPerFrame();
            got = out->write(data, qMin(room, left));
            clock.wrote(soundMedia + double(soundDone) * soundPerFrame, double(got) * soundPerFrame, got);
            soundDone += got;
            realEnd = clock.written();
            if (soundDone >= f->nb_samples)
                av_frame_free(&sound);
        }
        if (got <= 0)
            break; // the device took nothing after all; an error is reported on the next turn
        room -= got;
    }
    return silence > 0 || sound;
}

void PlayerStage::takeFrames(AvClock &clock, double wall, unsigned generation, bool withAudio, const Take &tryTake)
{
    for (;;) {
        if (!sound && silence == 0 && !held.empty() && !m_awaitingPicture.load()) {
            AVFrame *f = held.front();
            held.pop_front();
            beginSound(clock, f, wall, true);
            continue;
        }
        // Pictures are taken as they come: they may be due before the sound waiting for room
        // is written. Sound is taken when the device has taken what came before.
        const bool soundWaits = sound || silence > 0;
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
            const double t = frameSeconds(f->pts, f->time_base);
            if (m_awaitingPicture.load() || !clock.valid()) {
                // The first picture of a start or a seek is shown at once, and the clock starts
                // from it (unless sound already drives it).
                if (!clock.hasSound())
                    clock.start(std::isnan(t) ? 0.0 : t, wall);
                present(f);
            } else {
                pictures.push_back(f);
            }
        } else if (!withAudio) {
            av_frame_free(&f);
        } else if (m_awaitingPicture.load()) {
            held.push_back(f);
        } else {
            beginSound(clock, f, wall, false);
        }
    }
}

bool PlayerStage::unstall(AvClock &clock, SoundDevice *out, double wall)
{
    // A device that starts only once its buffer is full never starts on the last few frames of
    // a lesson (or of a stretch of sound): silence behind them lets it play.
    if (!clock.deviceHolds() || wall - lastHeardWall <= kStallSeconds || out->room() <= 0)
        return false;
    silence = out->room();
    silenceMedia = clock.writtenEnd();
    silencePerFrame = qMax(0.01, m_host->playbackSpeed()) / m_sampleRate;
    const bool waits = writeSound(clock, out);
    lastHeardWall = wall;
    return waits;
}
