#pragma once

#include <atomic>
#include <memory>

struct AVBufferPool;
struct AVFrame;
struct SwsContext;

// Converts painter-path pictures from 8-bit planar YUV at their final size to 32-bit RGB as
// they are handed out. Pictures wait for their sound in YUV (less than half the memory of
// RGB), and a conversion at the same size takes the converter's fast path. The RGB buffers
// come from a pool, so a picture costs no fresh memory; they may be freed on any thread.
// Used by the player thread only (lent() by any).
class RgbConverter
{
public:
    RgbConverter() = default;
    ~RgbConverter();
    RgbConverter(const RgbConverter &) = delete;
    RgbConverter &operator=(const RgbConverter &) = delete;

    // Takes the frame; returns it converted (timestamps and side data kept), or null when the
    // conversion failed (the frame is freed either way).
    AVFrame *convert(AVFrame *frame);
    // Converted pictures not freed yet: the one on the screen, the ones on their way to it.
    int lent() const { return m_lent->load(); }

private:
    struct Loan;
    static void giveBack(void *opaque, unsigned char *data);

    SwsContext *m_sws = nullptr;
    AVBufferPool *m_pool = nullptr;
    int m_poolSize = 0;
    // Shared with the pictures out, which may outlive the converter.
    const std::shared_ptr<std::atomic<int>> m_lent = std::make_shared<std::atomic<int>>(0);
};
