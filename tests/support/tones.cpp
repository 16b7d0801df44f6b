/*
 * Cuts the recording into back-to-back windows and makes a Tone of each loud one, its pitch
 * counted from sign changes; an incomplete window at the end is dropped.
 */
#include "tests/support/tones.h"

#include <algorithm>
#include <cstdlib>

namespace vltest {
namespace {
// Sound below this (of 32767) is the quiet between tones, or the sink's keep-alive.
constexpr int kLoud = 2000;
} // namespace

QVector<Tone> loudTones(const qint16 *samples, qint64 count, int rate, double window,
    const std::function<double(qint64 sample)> &heardAt)
{
    QVector<Tone> out;
    const qint64 step = qMax<qint64>(1, qint64(window * rate));
    for (qint64 first = 0; first + step <= count; first += step) {
        int loudest = 0;
        int crossings = 0;
        for (qint64 i = first; i < first + step; ++i) {
            loudest = std::max(loudest, std::abs(int(samples[i])));
            if (i > first && (samples[i - 1] < 0) != (samples[i] < 0))
                ++crossings;
        }
        // A sine changes sign twice a cycle: 200 crossings in 0.1 s give 200 / 0.2 = 1000 Hz.
        if (loudest > kLoud)
            out << Tone{heardAt(first), crossings / (2.0 * window)};
    }
    return out;
}

} // namespace vltest
