#pragma once
#include <QSize>
#include <QtGlobal>

#include <atomic>

#include "player/seekmode.h"

// What the user-interface thread tells the running play job: written by the Engine's
// operations, read by the job's loop at the top of every round (the pending marks are cleared
// there).
struct PlayControls
{
    // A seek still decoding towards its target this long after it began shows the loading
    // ring (Loading 0) until its picture comes: long enough that an ordinary jump shows none.
    static constexpr int kSeekNoticeMs = 400;

    std::atomic<double> speed{1.0};                  // UI thread
    std::atomic<double> gain{1.0};                   // UI thread
    std::atomic<quint64> targetSize{0};              // UI thread; width in the high half, height in the low
    std::atomic<bool> sizePending{false};            // set by the UI thread, cleared by the engine thread
    std::atomic<bool> painterFrames{true};           // UI thread (the surface built), read by play jobs
    std::atomic<bool> tempoPending{false};           // set by the UI thread, cleared by the engine thread
    std::atomic<bool> volumePending{false};          // set by the UI thread, cleared by the engine thread
    std::atomic<int> seekTarget{0};                  // UI thread, and the engine thread for a resume
    std::atomic<SeekMode> seekMode{SeekMode::Exact}; // UI thread
    std::atomic<bool> seekPending{false};            // set by the UI thread (and a resume), cleared by the engine thread
    std::atomic<int> seekNoticeMs{kSeekNoticeMs};    // written by tests before a play
    // Set by stop (UI) and by an audio output failure (player); cleared when a job starts.
    std::atomic<bool> stopRequested{false};
    // Counts stop calls (UI thread), so a job queued before a stop knows it was cancelled.
    std::atomic<unsigned> stopCount{0};

    // The box the painter path scales pictures into, packed in one atomic so the engine never
    // reads the width of one size with the height of another.
    void setTargetBox(QSize size)
    {
        targetSize = (quint64(quint32(qMax(0, size.width()))) << 32) | quint32(qMax(0, size.height()));
    }
    QSize targetBox() const
    {
        const quint64 box = targetSize.load();
        return QSize(int(quint32(box >> 32)), int(quint32(box & 0xffffffffu)));
    }
};
