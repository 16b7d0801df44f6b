#pragma once

struct AVBufferPool;
struct AVFrame;
struct SwsContext;

// Converts painter-path pictures from 8-bit planar YUV at their final size to 32-bit RGB as
// they are handed out. Pictures wait for their sound in YUV (less than half the memory of
// RGB), and a conversion at the same size takes the converter's fast path. The RGB buffers
// come from a pool, so a picture costs no fresh memory; they may be freed on any thread.
// Used by the player thread only.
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

private:
    SwsContext *m_sws = nullptr;
    AVBufferPool *m_pool = nullptr;
    int m_poolSize = 0;
};
