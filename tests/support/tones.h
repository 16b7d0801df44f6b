#pragma once
// The pitch of recorded sound, for lessons whose tone tells the media time: shared by the
// recording of the sound server's sink (SinkCapture) and that of the null sound device.
#include <QVector>
#include <QtGlobal>

#include <functional>

namespace vltest {

// A stretch of loud sound: when it was heard and its pitch (Hz, from its zero crossings).
struct Tone
{
    double wall;
    double hz;
};

// The loud stretches of `window` seconds of a recording of one channel at `rate`, in order
// (quiet ones are left out); heardAt gives the time a sample was heard.
QVector<Tone> loudTones(const qint16 *samples, qint64 count, int rate, double window,
    const std::function<double(qint64 sample)> &heardAt);

} // namespace vltest
