// Which second the lesson is at, and when it is said.
#include "player/positionreport.h"

#include "player/engine.h"

namespace {
// Pictures this far past the last sound decoded (sound is decoded ahead of the pictures) mean
// the sound has ended: the pictures tell the position.
constexpr double kSoundGoneSeconds = 1.0;
// A saved position this close to the end starts the lesson from the beginning.
constexpr int kResumeTailSeconds = 30;
} // namespace

void PositionReport::reset()
{
    m_seeked = false;
    m_second = -1;
}

void PositionReport::report(int second)
{
    if (second == m_second.load())
        return;
    m_second = second;
    emit m_engine->Playing(second, m_seeked);
    m_seeked = false;
}

void PositionReport::pictureAt(double seconds, bool withSound, bool soundQueued, double soundReach)
{
    // Without sound nothing else reports the position: the pictures do. So they do once the
    // sound has ended (or paused for long) while the pictures go on, and only forwards, so the
    // two never take turns.
    const bool soundGone = !withSound || (!soundQueued && seconds > soundReach + kSoundGoneSeconds);
    const int second = int(seconds);
    const bool onward = !withSound || m_seeked || second > m_second.load();
    if (soundGone && onward)
        report(second);
}

bool PositionReport::resumes(int second, int playableLimit, int duration)
{
    return second < playableLimit && duration - second > kResumeTailSeconds;
}
