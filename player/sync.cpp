// Media times of the frames the Decoder hands to the player, which the player presents by:
// pictures keep their stream timestamps, sound out of the audio graph gets the media time it
// carries (the tempo filter's own timestamps count output time and ignore seeks).
#include "player/decoder.h"
#include "player/ffmpeg.h"
#include "player/player.h"

extern "C" {
#include <libavutil/display.h>
}

#include <cmath>
#include <limits>

namespace {
// A jump this large in the timestamps of the sound going into the graph is a hole in the
// sound (or a fault in the file): the media times coming out jump with it.
constexpr double kSoundJumpSeconds = 0.1;
// A picture decoded this long after its sound was heard is not worth scaling and showing.
constexpr double kLatePictureSeconds = 0.08;
// Media times travel in microseconds.
constexpr AVRational kMicroseconds{1, 1000000};

double seconds(int64_t ts, AVRational tb)
{
    return ts == AV_NOPTS_VALUE || tb.den == 0 ? std::numeric_limits<double>::quiet_NaN() : double(ts) * av_q2d(tb);
}
} // namespace

double Decoder::tempoLead(int sampleRate)
{
    // The tempo filter's output starts half its window into the input, at every speed: its
    // window is the power of two at or above a 24th of a second of samples.
    if (sampleRate <= 0)
        return 0;
    int window = 1;
    while (window < sampleRate / 24)
        window *= 2;
    return double(window / 2) / sampleRate;
}

void Decoder::resetSoundTimes()
{
    m_soundNext = std::numeric_limits<double>::quiet_NaN();
    m_soundInputNext = std::numeric_limits<double>::quiet_NaN();
    m_soundSeeked = false;
}

void Decoder::soundSeeked()
{
    // The graph is not rebuilt: the sound it still holds from before the seek comes out first,
    // so the times run on and jump with the input (below) instead of starting afresh.
    m_soundSeeked = true;
}

void Decoder::noteSoundInput(const AVFrame *frame)
{
    const int64_t ts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
    const double t = m_audioStream ? seconds(ts, m_audioStream->time_base) : std::nan("");
    const double duration = frame->sample_rate > 0 ? double(frame->nb_samples) / frame->sample_rate : 0.0;
    if (std::isnan(t)) {
        if (std::isnan(m_soundNext))
            m_soundNext = 0;
        if (!std::isnan(m_soundInputNext))
            m_soundInputNext += duration;
        return;
    }
    if (std::isnan(m_soundNext))
        m_soundNext = t + tempoLead(frame->sample_rate);
    else if (!std::isnan(m_soundInputNext) && (m_soundSeeked || std::fabs(t - m_soundInputNext) > kSoundJumpSeconds))
        m_soundNext += t - m_soundInputNext;
    m_soundSeeked = false;
    m_soundInputNext = t + duration;
}

void Decoder::labelSound(AVFrame *frame)
{
    if (std::isnan(m_soundNext))
        m_soundNext = 0;
    const double duration = frame->sample_rate > 0 ? double(frame->nb_samples) * m_graphSpeed / frame->sample_rate : 0.0;
    frame->time_base = kMicroseconds;
    frame->pts = std::llround(m_soundNext * 1e6);
    frame->pkt_duration = std::llround(duration * 1e6);
    m_soundNext += duration;
}

bool Decoder::pictureTooLate(const AVFrame *frame) const
{
    if (!m_videoStream)
        return false;
    return m_player->lateBy(seconds(frame->pts, m_videoStream->time_base)) > kLatePictureSeconds;
}

void Decoder::markTurn(AVFrame *frame) const
{
    // Painter-path pictures were turned by the graph; the GPU surface turns them itself.
    if (m_geometry.rotation == 0 || m_painterPath)
        return;
    AVFrameSideData *side = av_frame_new_side_data(frame, AV_FRAME_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t));
    if (side)
        av_display_rotation_set(reinterpret_cast<int32_t *>(side->data), m_geometry.rotation);
}

void Decoder::nameColours(AVFrame *frame)
{
    // A picture that names no colour matrix is BT.709 when it is HD and BT.601 otherwise, as
    // players take it; named here, both the scaler and the GPU surface convert by it.
    if (frame->colorspace == AVCOL_SPC_UNSPECIFIED || frame->colorspace == AVCOL_SPC_RESERVED)
        frame->colorspace = frame->width >= 1280 || frame->height > 576 ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
}
