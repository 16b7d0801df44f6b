// Media times of the frames the play job hands to the player, which the player presents by:
// pictures keep their stream timestamps, sound out of the audio graph gets the media time it
// carries (the tempo filter's own timestamps count output time and ignore seeks).
#include "player/sync.h"

#include "player/ffmpeg.h"

namespace {
// A jump this large in the timestamps of the sound going into the graph is a hole in the
// sound (or a fault in the file): the media times coming out jump with it.
constexpr double kSoundJumpSeconds = 0.1;
// Media times travel in microseconds.
constexpr AVRational kMicroseconds{1, 1000000};

double seconds(int64_t ts, AVRational tb)
{
    return ts == AV_NOPTS_VALUE || tb.den == 0 ? std::numeric_limits<double>::quiet_NaN() : double(ts) * av_q2d(tb);
}
} // namespace

double SoundTimes::tempoLead(int sampleRate)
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

void SoundTimes::reset()
{
    m_next = std::numeric_limits<double>::quiet_NaN();
    m_inputNext = std::numeric_limits<double>::quiet_NaN();
    m_seeked = false;
}

void SoundTimes::noteInput(const AVFrame *frame, const AVStream *stream)
{
    const int64_t ts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
    const double t = stream ? seconds(ts, stream->time_base) : std::nan("");
    const double duration = frame->sample_rate > 0 ? double(frame->nb_samples) / frame->sample_rate : 0.0;
    if (std::isnan(t)) {
        if (std::isnan(m_next))
            m_next = 0;
        if (!std::isnan(m_inputNext))
            m_inputNext += duration;
        return;
    }
    if (std::isnan(m_next))
        m_next = t + tempoLead(frame->sample_rate);
    else if (!std::isnan(m_inputNext) && (m_seeked || std::fabs(t - m_inputNext) > kSoundJumpSeconds))
        m_next += t - m_inputNext;
    m_seeked = false;
    m_inputNext = t + duration;
}

void SoundTimes::label(AVFrame *frame, double graphSpeed)
{
    if (std::isnan(m_next))
        m_next = 0;
    const double duration = frame->sample_rate > 0 ? double(frame->nb_samples) * graphSpeed / frame->sample_rate : 0.0;
    frame->time_base = kMicroseconds;
    frame->pts = std::llround(m_next * 1e6);
    frame->pkt_duration = std::llround(duration * 1e6);
    m_next += duration;
}
