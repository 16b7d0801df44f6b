// The frame mailbox between the player and the window on its own: the newest picture wins, an
// untaken older one is freed unseen, the window is woken once per picture it can take, and a
// taker on another thread gets every picture at most once, never an older after a newer.
#include <QtTest>

#include "player/ffmpeg.h"
#include "player/framemailbox.h"

#include <atomic>
#include <thread>

namespace {
// Pictures of the concurrent run: enough for the two threads to meet many times.
constexpr int kPictures = 20000;

// A frame numbered by its pts whose one buffer counts its release.
AVFrame *numbered(int64_t number, std::atomic<int> *freed)
{
    AVFrame *frame = av_frame_alloc();
    static uint8_t byte;
    frame->pts = number;
    frame->buf[0] = av_buffer_create(
        &byte, 1, [](void *opaque, uint8_t *) { ++*static_cast<std::atomic<int> *>(opaque); }, freed, 0);
    return frame;
}
} // namespace

class TestFrameMailbox : public QObject
{
    Q_OBJECT
private slots:
    void newestWins()
    {
        std::atomic<int> freed{0};
        FrameMailbox box;
        int notices = 0;
        connect(
            &box, &FrameMailbox::posted, this, [&] { ++notices; }, Qt::DirectConnection);
        box.put(numbered(1, &freed));
        box.put(numbered(2, &freed)); // the first was not taken: it goes unseen
        QCOMPARE(freed.load(), 1);
        QCOMPARE(notices, 1); // the notice of the first is still on its way
        AVFrame *taken = box.take();
        QVERIFY(taken);
        QCOMPARE(taken->pts, int64_t(2));
        QVERIFY(!box.take());
        QVERIFY(!box.holds());
        av_frame_free(&taken);
        box.put(numbered(3, &freed)); // an empty slot wakes the taker again
        QCOMPARE(notices, 2);
        QCOMPARE(freed.load(), 2);
    }

    // A picture nobody listens for is freed at once, and one left untaken goes with the box.
    void unheardAndLeftOver()
    {
        std::atomic<int> freed{0};
        {
            FrameMailbox box;
            box.put(numbered(1, &freed));
            QCOMPARE(freed.load(), 1);
            QVERIFY(!box.holds());
            connect(&box, &FrameMailbox::posted, this, [] {});
            box.put(numbered(2, &freed));
            QVERIFY(box.holds());
            QCOMPARE(freed.load(), 1);
        }
        QCOMPARE(freed.load(), 2);
    }

    void takeFromAnotherThread()
    {
        std::atomic<int> freed{0};
        FrameMailbox box;
        connect(
            &box, &FrameMailbox::posted, this, [] {}, Qt::DirectConnection);
        int taken = 0;
        bool ordered = true;
        std::thread taker([&] {
            int64_t last = -1;
            while (last < kPictures - 1) {
                AVFrame *frame = box.take();
                if (!frame) {
                    std::this_thread::yield();
                    continue;
                }
                ordered = ordered && frame->pts > last;
                last = frame->pts;
                ++taken;
                av_frame_free(&frame);
            }
        });
        for (int i = 0; i < kPictures; ++i)
            box.put(numbered(i, &freed));
        taker.join();
        QVERIFY(ordered);
        QVERIFY(taken >= 1 && taken <= kPictures);
        // Each picture was freed exactly once: by the taker or by the one that replaced it.
        QCOMPARE(freed.load(), kPictures);
        QVERIFY(!box.holds());
    }
};

QTEST_GUILESS_MAIN(TestFrameMailbox)
#include "tst_framemailbox.moc"
