#pragma once
// Takes the pictures a Engine leaves in its frame mailbox, as the window does: each notice
// takes the waiting picture (if one is still there) and hands it to receive, which owns it.
// With the default connection receive runs on context's thread; with Qt::DirectConnection on
// the player thread, as the picture leaves it.

#include <QObject>
#include <QPointer>

#include "player/engine.h"
#include "player/framemailbox.h"

namespace vltest {

template <typename F>
QMetaObject::Connection takePictures(
    Engine *decoder, const QObject *context, F receive, Qt::ConnectionType type = Qt::AutoConnection)
{
    // A notice may still be queued for context when the Engine (and its mailbox) is gone.
    const QPointer<FrameMailbox> mailbox = decoder->pictures();
    return QObject::connect(
        mailbox.data(), &FrameMailbox::posted, context,
        [mailbox, receive]() mutable {
            if (AVFrame *frame = mailbox ? mailbox->take() : nullptr)
                receive(frame);
        },
        type);
}

} // namespace vltest
