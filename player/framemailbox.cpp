/*
 * Hands pictures over by swapping one pointer under the lock; take and clear both empty the slot,
 * so the next put announces again.
 */
#include "player/framemailbox.h"

#include "player/ffmpeg.h"

#include <QMetaMethod>

FrameMailbox::~FrameMailbox()
{
    clear();
}

bool FrameMailbox::heard() const
{
    return isSignalConnected(QMetaMethod::fromSignal(&FrameMailbox::posted));
}

void FrameMailbox::put(AVFrame *frame)
{
    if (!frame)
        return;
    if (!heard()) {
        av_frame_free(&frame);
        return;
    }
    AVFrame *older = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // With A still waiting, putting B frees A and emits nothing: the signal sent for A finds
        // B.
        older = m_frame;
        m_frame = frame;
    }
    // Freed and announced outside the lock: a taker woken by a direct connection takes it.
    if (older)
        av_frame_free(&older);
    else
        emit posted();
}

AVFrame *FrameMailbox::take()
{
    std::lock_guard<std::mutex> lock(m_lock);
    AVFrame *frame = m_frame;
    m_frame = nullptr;
    return frame;
}

bool FrameMailbox::holds() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_frame != nullptr;
}

void FrameMailbox::clear()
{
    // Null when the slot is empty, which av_frame_free accepts.
    AVFrame *frame = take();
    av_frame_free(&frame);
}
