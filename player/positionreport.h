#pragma once
#include <atomic>

class Engine;

// The second a lesson has reached, sent as Playing whenever it changes; the first report after
// a seek says it jumped. The sound tells it as it is decoded; the pictures only where there is
// no sound, or once it has ended. Engine thread; the user-interface thread only reads the
// second.
class PositionReport
{
public:
    explicit PositionReport(Engine *engine)
        : m_engine(engine)
    {
    }
    PositionReport(const PositionReport &) = delete;
    PositionReport &operator=(const PositionReport &) = delete;

    // Engine thread. A new play job: no second yet, no seek to tell.
    void reset();
    // A seek was performed: told with the next Playing.
    void seeked() { m_seeked = true; }
    // The media second the sound being decoded has reached.
    void soundAt(int second) { report(second); }
    // The media time of a picture about to be shown, the sound decoded as far as soundReach
    // (with soundQueued, packets of it still wait for their decoder).
    void pictureAt(double seconds, bool withSound, bool soundQueued, double soundReach);

    // Any thread: the last second reported (written by the engine thread); -1 before the first.
    int second() const { return m_second.load(); }

    // Whether a lesson left at second resumes there: it must be playable already and not lie
    // in the lesson's last stretch, which would leave it ending as soon as it began.
    static bool resumes(int second, int playableLimit, int duration);

private:
    void report(int second);

    // The facade whose Playing is sent: set at construction, outlives this.
    Engine *const m_engine;
    // Written by the engine thread, read by the UI thread.
    std::atomic<int> m_second{-1};
    // Engine thread only.
    bool m_seeked = false; // a seek was performed: told with the next Playing
};
