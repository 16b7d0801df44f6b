#pragma once
#include <cmath>
#include <limits>

struct AVFrame;
struct AVStream;

// Media times of the sound leaving the audio graph, which the player presents by: the tempo
// filter's own timestamps count output time and ignore seeks, so the times are carried over
// from the sound going in. Engine thread only, like everything it holds.
class SoundTimes
{
public:
    // A start: the times are not known until sound comes.
    void reset();
    // After a seek the graph is not rebuilt: what it still holds comes out first, so the times
    // run on and jump with the input instead of starting afresh.
    void seeked() { m_seeked = true; }
    // Decoded sound going into the graph, from the stream (its time base).
    void noteInput(const AVFrame *frame, const AVStream *stream);
    // Sound out of the graph at the tempo filter's speed: gets its media time (pts and
    // pkt_duration in microseconds).
    void label(AVFrame *frame, double graphSpeed);
    // Media seconds the tempo filter's output runs ahead of its input's timestamps.
    static double tempoLead(int sampleRate);

private:
    // Engine thread only.
    // Media time of the next sound sample out of the graph, and the time the next sound into
    // it should have (NaN: not known yet, after a start or a seek).
    double m_next = std::numeric_limits<double>::quiet_NaN();
    double m_inputNext = std::numeric_limits<double>::quiet_NaN();
    bool m_seeked = false;
};
