#include "player/rgb.h"

#include "player/ffmpeg.h"

#include <new>

extern "C" {
#include <libswscale/swscale.h>
}

// A pooled buffer lent out in a picture of its own, so the pictures out can be counted.
struct RgbConverter::Loan
{
    AVBufferRef *pooled = nullptr;
    std::shared_ptr<std::atomic<int>> lent;
};

void RgbConverter::giveBack(void *opaque, unsigned char *)
{
    auto *loan = static_cast<Loan *>(opaque);
    --*loan->lent;
    av_buffer_unref(&loan->pooled);
    delete loan;
}

RgbConverter::~RgbConverter()
{
    sws_freeContext(m_sws);
    av_buffer_pool_uninit(&m_pool); // buffers still out are freed when they come back
}

AVFrame *RgbConverter::convert(AVFrame *frame)
{
    const int w = frame->width, h = frame->height;
    // Rows start on 64-byte boundaries: the converter takes its fast path only for aligned rows.
    const int stride = FFALIGN(w * 4, 64);
    AVFrame *rgb = av_frame_alloc();
    if (!rgb) {
        av_frame_free(&frame);
        return nullptr;
    }
    if (!m_pool || m_poolSize != stride * h) {
        av_buffer_pool_uninit(&m_pool);
        m_poolSize = stride * h;
        m_pool = av_buffer_pool_init(size_t(m_poolSize), av_buffer_alloc);
    }
    AVBufferRef *pooled = m_pool ? av_buffer_pool_get(m_pool) : nullptr;
    auto *loan = pooled ? new (std::nothrow) Loan{pooled, m_lent} : nullptr;
    rgb->buf[0] = loan ? av_buffer_create(pooled->data, pooled->size, &RgbConverter::giveBack, loan, 0) : nullptr;
    if (rgb->buf[0]) {
        ++*m_lent;
    } else {
        delete loan;
        av_buffer_unref(&pooled);
    }
    const bool full = frame->color_range == AVCOL_RANGE_JPEG || frame->format == AV_PIX_FMT_YUVJ420P
                      || frame->format == AV_PIX_FMT_YUVJ422P || frame->format == AV_PIX_FMT_YUVJ444P;
    m_sws = sws_getCachedContext(m_sws, w, h, AVPixelFormat(frame->format), w, h, AV_PIX_FMT_RGB32, SWS_BICUBIC, nullptr,
                                 nullptr, nullptr);
    if (!rgb->buf[0] || !m_sws) {
        av_frame_free(&rgb);
        av_frame_free(&frame);
        return nullptr;
    }
    const int space = frame->colorspace == AVCOL_SPC_UNSPECIFIED ? SWS_CS_DEFAULT : int(frame->colorspace);
    sws_setColorspaceDetails(m_sws, sws_getCoefficients(space), full ? 1 : 0, sws_getCoefficients(SWS_CS_DEFAULT), 1, 0,
                             1 << 16, 1 << 16);
    rgb->data[0] = rgb->buf[0]->data;
    rgb->linesize[0] = stride;
    rgb->width = w;
    rgb->height = h;
    rgb->format = AV_PIX_FMT_RGB32;
    av_frame_copy_props(rgb, frame);
    sws_scale(m_sws, frame->data, frame->linesize, 0, h, rgb->data, rgb->linesize);
    av_frame_free(&frame);
    return rgb;
}
