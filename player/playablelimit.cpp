// What the download allows to be played and seeked.
#include "player/playablelimit.h"

#include "player/demuxer.h"
#include "player/engine.h"
#include "player/lessoninput.h"

// Turns the count of bytes present into a limit in seconds, asking the demuxer only when that
// count has changed and the file is still incomplete.
PlayableLimit::PlayableLimit(Engine *engine, const LessonInput *input, Demuxer *demuxer)
    : m_engine(engine)
    , m_input(input)
    , m_demuxer(demuxer)
{
}

void PlayableLimit::reset()
{
    // Differs from a count of 0, so a job's first update computes even with nothing downloaded.
    m_bytes = -1;
    m_limit = -1;
}

int PlayableLimit::update(int duration)
{
    const qint64 present = m_input->bytesPresent();
    if (present == m_bytes)
        return m_limit.load();
    m_bytes = present;
    int value = -1;
    if (present >= m_input->expectedLength()) {
        value = duration;
    } else {
        switch (m_demuxer->reachBelow(present, &value)) {
        case Demuxer::ReachNone:
            // The count is already stored, so the demuxer is not asked again until it changes.
            return m_limit.load();
        case Demuxer::ReachAll:
            value = duration;
            break;
        case Demuxer::ReachSome:
            break;
        }
    }
    // A lower estimate is dropped: with the limit at 40, a reach of 38 still returns 40 and emits
    // nothing.
    if (value > m_limit.load()) {
        m_limit = value;
        emit m_engine->Downloading(value);
    }
    return m_limit.load();
}
