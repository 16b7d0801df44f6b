/*
 * Turns three-plane 8-bit YUV pictures into 32-bit RGB in the caller's memory, without writing
 * past the last column or row. convert checks the frame and splits off an odd last row,
 * convertPairs splits the columns into whole groups of 16 and a remainder, and run hands each
 * piece to libswscale. The scaler contexts and side buffers are kept in the object from call to
 * call, so two conversions must not overlap.
 */
#include "player/rgb.h"

#include "player/ffmpeg.h"

#include <cstring>

extern "C" {
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace {
// The converter's fast path works in groups of this many pixels (measured: FFmpeg 5.1 writes
// 16 for a picture 2 wide).
constexpr int kGroup = 16;
// Bytes per row of the side buffer: a whole group of RGB pixels, on a 64-byte boundary.
constexpr int kTailStride = 64;
static_assert(kTailStride >= kGroup * 4, "a group must fit a row of the side buffer");
} // namespace

RgbConverter::~RgbConverter()
{
    sws_freeContext(m_body);
    sws_freeContext(m_tail);
    av_frame_free(&m_pair);
}

// The YUVJ formats mean full range by themselves, so color_range is not consulted for them. For
// other formats an unspecified range counts as limited.
bool RgbConverter::fullRange(const AVFrame *frame)
{
    switch (frame->format) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
        return true;
    default:
        return frame->color_range == AVCOL_RANGE_JPEG;
    }
}

bool RgbConverter::run(SwsContext *&sws, const AVFrame *frame, int left, int width, int top, int rows, uchar *dst, int stride)
{
    const auto format = AVPixelFormat(frame->format);
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(format);
    // The context is kept while size and format stay the same and is otherwise replaced, which is
    // why sws is a reference to the member.
    sws = sws_getCachedContext(sws, width, rows, format, width, rows, AV_PIX_FMT_RGB32, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!sws || !desc)
        return false;
    const int space = frame->colorspace == AVCOL_SPC_UNSPECIFIED ? SWS_CS_DEFAULT : int(frame->colorspace);
    // Set on each call, since a cached context may last have served a frame of another matrix or
    // range. Brightness 0 and 1 << 16 (1.0 in fixed point) for contrast and saturation leave the
    // picture unadjusted.
    sws_setColorspaceDetails(
        sws, sws_getCoefficients(space), fullRange(frame) ? 1 : 0, sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    const uint8_t *src[4] = {};
    int srcStride[4] = {};
    for (int plane = 0; plane < 3; ++plane) {
        const bool chroma = plane > 0;
        // In 4:2:0, left 32 and top 10 become column 16 and row 5 of a chroma plane. Both divide
        // evenly because left is a multiple of 16 and top is even.
        const int x = chroma ? left >> desc->log2_chroma_w : left;
        const int y = chroma ? top >> desc->log2_chroma_h : top;
        src[plane] = frame->data[plane] + qsizetype(y) * frame->linesize[plane] + x;
        srcStride[plane] = frame->linesize[plane];
    }
    uint8_t *const out[4] = {dst, nullptr, nullptr, nullptr};
    const int outStride[4] = {stride, 0, 0, 0};
    return sws_scale(sws, src, srcStride, 0, rows, out, outStride) == rows;
}

bool RgbConverter::convert(const AVFrame *frame, int top, int bottom, uchar *dst, qsizetype stride)
{
    // NV12 also has three components and the planar flag, but keeps its chroma in one plane, so
    // the test on data[2] turns it away.
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(AVPixelFormat(frame->format));
    // Three planes of 8-bit samples: what the painter path's graph leaves pictures in.
    if (!desc || desc->nb_components != 3
        || (desc->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PLANAR)) != AV_PIX_FMT_FLAG_PLANAR || desc->comp[0].depth != 8
        || !frame->data[2])
        return false;
    const int rows = bottom - top;
    if (frame->width <= 0 || rows <= 0 || top < 0 || bottom > frame->height || top % 2 != 0 || stride > INT_MAX)
        return false;
    // An odd last row goes through a pair of its own: an odd number of rows would take another
    // path of the converter, whose colours differ by a few levels (a band in a partial paint).
    const int pairs = rows & ~1;
    if (pairs > 0 && !convertPairs(frame, top, pairs, dst, stride))
        return false;
    // With top 4 and bottom 11, six rows go through convertPairs and row 10 through convertRow,
    // landing at dst + 6 * stride.
    return pairs == rows || convertRow(frame, bottom - 1, dst + qsizetype(pairs) * stride);
}

bool RgbConverter::convertPairs(const AVFrame *frame, int top, int rows, uchar *dst, qsizetype stride)
{
    const int width = frame->width;
    // A width of 1000 gives a body of 992 and a tail of 8; a width of 10 has no body and goes
    // wholly through the side buffer.
    const int body = width - width % kGroup;
    const int tail = width - body;
    if (body > 0 && !run(m_body, frame, 0, body, top, rows, dst, int(stride)))
        return false;
    if (tail > 0) {
        m_tailRows.resize(size_t(rows) * kTailStride);
        if (!run(m_tail, frame, body, tail, top, rows, m_tailRows.data(), kTailStride))
            return false;
        for (int y = 0; y < rows; ++y)
            std::memcpy(dst + y * stride + body * 4, m_tailRows.data() + size_t(y) * kTailStride, size_t(tail) * 4);
    }
    return true;
}

bool RgbConverter::convertRow(const AVFrame *frame, int y, uchar *dst)
{
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(AVPixelFormat(frame->format));
    // The two-row frame is rebuilt only when width or format changes. A failed allocation leaves
    // it null, so the next call tries again.
    if (!m_pair || m_pair->width != frame->width || m_pair->format != frame->format) {
        av_frame_free(&m_pair);
        m_pair = av_frame_alloc();
        if (!m_pair)
            return false;
        m_pair->width = frame->width;
        m_pair->height = 2;
        m_pair->format = frame->format;
        if (av_frame_get_buffer(m_pair, 0) < 0) {
            av_frame_free(&m_pair);
            return false;
        }
    }
    m_pair->color_range = frame->color_range;
    m_pair->colorspace = frame->colorspace;
    for (int plane = 0; plane < 3; ++plane) {
        const bool chroma = plane > 0;
        const int width = chroma ? AV_CEIL_RSHIFT(frame->width, desc->log2_chroma_w) : frame->width;
        const int from = chroma ? y >> desc->log2_chroma_h : y;
        // Two 4:2:0 rows share one chroma row, so one copy is made; 4:2:2 has a chroma row for
        // each and needs two.
        const int copies = chroma ? AV_CEIL_RSHIFT(2, desc->log2_chroma_h) : 2;
        for (int row = 0; row < copies; ++row)
            std::memcpy(m_pair->data[plane] + row * m_pair->linesize[plane],
                frame->data[plane] + qsizetype(from) * frame->linesize[plane], size_t(width));
    }
    const qsizetype stride = qsizetype(FFALIGN(frame->width, kGroup)) * 4;
    m_pairRgb.resize(size_t(stride) * 2);
    if (!convertPairs(m_pair, 0, 2, m_pairRgb.data(), stride))
        return false;
    std::memcpy(dst, m_pairRgb.data(), size_t(frame->width) * 4);
    return true;
}
