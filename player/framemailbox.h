#pragma once
#include <QObject>

#include <mutex>

struct AVFrame;

// Where the player leaves pictures for the window: one locked slot holding the newest picture
// handed out and not taken yet. The player puts, replacing (and freeing) a picture the window
// has not taken; the window hears posted, which carries nothing, and takes what is there. So
// no owned picture ever waits in Qt's event queue, and a window that falls behind gets the
// newest picture, never a queue of old ones.
class FrameMailbox : public QObject
{
    Q_OBJECT
public:
    FrameMailbox() = default;
    ~FrameMailbox() override; // frees a picture nobody took
    FrameMailbox(const FrameMailbox &) = delete;
    FrameMailbox &operator=(const FrameMailbox &) = delete;

    // Player thread: leaves the picture (ownership passes). An older picture still waiting is
    // freed unseen; posted goes out when the slot was empty (otherwise one is on its way). A
    // picture nobody listens for is freed at once.
    void put(AVFrame *frame);
    // Any thread: the waiting picture, now the caller's; null when there is none (a taker
    // woken twice, or one that came after the picture was replaced and taken).
    AVFrame *take();
    // Any thread: whether a picture waits to be taken.
    bool holds() const;
    // Any thread: frees a waiting picture.
    void clear();
    // Whether anyone listens for posted.
    bool heard() const;

signals:
    // A picture waits in the slot.
    void posted();

private:
    mutable std::mutex m_lock; // guards m_frame
    AVFrame *m_frame = nullptr; // written by the player thread (put) and the taker (take, clear)
};
