#pragma once
#include <QtGlobal>

#include <atomic>

class Demuxer;
class Engine;
class LessonInput;

// How far the lesson may be played and seeked: all of it once its file is whole, else the
// last second the downloaded bytes reach. It only grows within a job, and every growth is
// sent as Downloading. Engine thread; the user-interface thread only reads the limit.
class PlayableLimit
{
public:
    // The facade, the input and the demuxer of the job's lesson; all outlive this.
    PlayableLimit(Engine *engine, const LessonInput *input, Demuxer *demuxer);
    PlayableLimit(const PlayableLimit &) = delete;
    PlayableLimit &operator=(const PlayableLimit &) = delete;

    // Engine thread. A new play job: nothing playable yet.
    void reset();
    // With the media open: looks again when more bytes are present than the last time, the
    // lesson lasting duration seconds; returns the limit.
    int update(int duration);

    // Any thread: the limit in seconds (written by the engine thread); -1 before any is known.
    int value() const { return m_limit.load(); }

private:
    Engine *const m_engine;
    const LessonInput *const m_input;
    Demuxer *const m_demuxer;
    // Written by the engine thread, read by the UI thread.
    std::atomic<int> m_limit{-1};
    // Engine thread only.
    qint64 m_bytes = -1; // bytes present when the limit was last computed
};
