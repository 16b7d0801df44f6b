// The loading ring of a long exact seek.
#include "player/seekring.h"

void SeekRing::reset()
{
    m_began = -1;
    m_shown = false;
}

void SeekRing::progressed(double wall, int noticeMs)
{
    if (m_began < 0 || m_shown)
        return;
    if (wall - m_began < noticeMs / 1000.0)
        return;
    m_shown = true;
    m_loading(0.0);
}

void SeekRing::end()
{
    m_began = -1;
    if (!m_shown)
        return;
    m_shown = false;
    // What closes the ring after any wait for data.
    m_loading(1.0);
}
