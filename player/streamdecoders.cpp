// The stream decoders of a play job: packets in, filtered frames out to the player.
#include "player/streamdecoders.h"

#include "player/ex.h"
#include "player/ffmpeg.h"
#include "player/player.h"

extern "C" {
#include <libavutil/display.h>
}

#include <cmath>

namespace {
// A decoder that refuses a packet and yields no frame this many times running is given up on.
constexpr int kMaxResend = 64;
// A picture this close to an exact seek's target counts as on it (timestamps are rounded).
constexpr double kExactSlackSeconds = 0.001;
// Pictures within this much before an exact seek's target are decoded in full: a decoder
// hands pictures out in their display order up to this much later than it reads them.
constexpr double kReorderSeconds = 0.5;
// A picture decoded this long after its sound was heard is not worth scaling and showing.
constexpr double kLatePictureSeconds = 0.08;

// At the end of the input: what a decoder still holds (reordered pictures, sound held back)
// goes through filter until a stop or a seek comes.
template <typename Filter>
void drainCodec(AVCodecContext *codec, AVFrame *frame, const StreamHost &host, Filter filter)
{
    if (!codec || avcodec_send_packet(codec, nullptr) < 0)
        return;
    av_frame_unref(frame);
    while (!host.interrupted() && avcodec_receive_frame(codec, frame) >= 0) {
        filter();
        av_frame_unref(frame);
    }
}
} // namespace

SoundDecoder::SoundDecoder()
    : m_frame(av_frame_alloc())
{
}

SoundDecoder::~SoundDecoder()
{
    close();
    av_frame_free(&m_frame);
}

void SoundDecoder::open(AVStream *stream, double speed, double gain, const std::function<Player::Output(int channels)> &openOutput)
{
    m_stream = stream;
    m_tbNum = stream->time_base.num;
    m_tbDen = stream->time_base.den;
    const AVCodec *codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec)
        throw EX(Error::AudioNoDecoder);
    m_codec = avcodec_alloc_context3(codec);
    if (!m_codec)
        throw EX(Error::AudioContext);
    m_codec->thread_type = FF_THREAD_SLICE;
    m_codec->thread_count = av_cpu_count();
    int r = avcodec_parameters_to_context(m_codec, stream->codecpar);
    if (r < 0)
        throw EX(Error::AudioParams, r);
    r = avcodec_open2(m_codec, nullptr, nullptr);
    if (r < 0)
        throw EX(Error::AudioOpen, r);
    m_graph.build(m_codec, stream, speed, gain, openOutput);
}

void SoundDecoder::close()
{
    m_stream = nullptr;
    avcodec_free_context(&m_codec);
    m_graph.free();
}

void SoundDecoder::reset()
{
    m_dropUntil = -1;
    m_reach = 0;
    m_times.reset();
}

void SoundDecoder::seeked(double target, double dropUntil)
{
    if (m_codec)
        avcodec_flush_buffers(m_codec);
    m_reach = target;
    m_dropUntil = dropUntil;
    m_times.seeked();
}

void SoundDecoder::decode(const AVPacket *packet, StreamHost &host)
{
    // A damaged packet can leave decoded sound inside the decoder, which then answers "again"
    // to every later packet until that sound is taken: what it holds is taken after every
    // offer, and the packet is offered again. A packet it refuses outright is skipped, so the
    // sound after a damaged stretch is heard as soon as its packets are whole.
    for (int attempt = 0; attempt < kMaxResend; ++attempt) {
        const int r = avcodec_send_packet(m_codec, packet);
        for (;;) {
            av_frame_unref(m_frame);
            if (avcodec_receive_frame(m_codec, m_frame) < 0)
                break;
            take(packet, host);
        }
        if (r < 0 && r != AVERROR(EAGAIN) && r != AVERROR_EOF)
            renew();
        if (r != AVERROR(EAGAIN))
            return;
    }
}

void SoundDecoder::renew()
{
    // A damaged packet can rewrite what the decoder knows of the stream (its channels, its
    // tools) from garbage, and every whole packet after it then decodes to noise: the decoder
    // starts again from the stream's own description. One that cannot be made keeps the old.
    AVCodecContext *fresh = avcodec_alloc_context3(m_codec->codec);
    if (!fresh)
        return;
    fresh->thread_type = m_codec->thread_type;
    fresh->thread_count = m_codec->thread_count;
    if (avcodec_parameters_to_context(fresh, m_stream->codecpar) < 0 || avcodec_open2(fresh, nullptr, nullptr) < 0) {
        avcodec_free_context(&fresh);
        return;
    }
    avcodec_free_context(&m_codec);
    m_codec = fresh;
}

void SoundDecoder::take(const AVPacket *packet, StreamHost &host)
{
    // Sound held back from an earlier packet carries that packet's times, not this one's.
    const bool own = m_frame->pts != AV_NOPTS_VALUE;
    const int64_t pts = own ? m_frame->pts : packet->pts;
    const int64_t duration = own && m_frame->pkt_duration > 0 ? m_frame->pkt_duration : packet->duration;
    if (m_dropUntil >= 0 && pts != AV_NOPTS_VALUE) {
        // Sound that ends before an exact seek's target is not heard; the piece that spans
        // the target is.
        const double end = double(pts + duration) * m_tbNum / qMax(1, m_tbDen);
        if (end <= m_dropUntil)
            return;
        m_dropUntil = -1;
    }
    if (pts != AV_NOPTS_VALUE) {
        m_reach = qMax(m_reach, double(pts + duration) * m_tbNum / qMax(1, m_tbDen));
        host.soundAt(int(pts * m_tbNum / qMax(1, m_tbDen)));
    }
    filter(host);
}

void SoundDecoder::filter(StreamHost &host)
{
    m_times.noteInput(m_frame, m_stream);
    // A stream that names no layout (channel count only) is taken in the default layout the
    // graph was built with; otherwise the converter mixes it down to silence.
    if (m_frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
        const int channels = m_frame->ch_layout.nb_channels;
        av_channel_layout_uninit(&m_frame->ch_layout);
        av_channel_layout_default(&m_frame->ch_layout, channels);
    }
    if (!m_graph.feed(m_frame))
        return;
    while (AVFrame *out = m_graph.take()) {
        m_times.label(out, m_graph.speed());
        host.pushFrame(out);
    }
}

void SoundDecoder::drain(StreamHost &host)
{
    drainCodec(m_codec, m_frame, host, [&] { filter(host); });
}

PictureDecoder::PictureDecoder()
    : m_frame(av_frame_alloc())
{
}

PictureDecoder::~PictureDecoder()
{
    close();
    av_frame_free(&m_frame);
}

void PictureDecoder::prepare(AVFormatContext *format, AVStream *stream)
{
    m_stream = stream;
    m_tbNum = stream->time_base.num;
    m_tbDen = stream->time_base.den;
    const AVCodec *codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec)
        throw EX(Error::VideoNoDecoder);
    m_codec = avcodec_alloc_context3(codec);
    if (!m_codec)
        throw EX(Error::VideoContext);
    const int r = avcodec_parameters_to_context(m_codec, stream->codecpar);
    if (r < 0)
        throw EX(Error::VideoParams, r);
    m_codec->thread_count = av_cpu_count();
    m_codec->thread_type = FF_THREAD_SLICE;
    m_geometry = PictureGeometry::of(format, stream, m_codec);
}

void PictureDecoder::open(bool painter, QSize box, int quality)
{
    const int r = avcodec_open2(m_codec, nullptr, nullptr);
    if (r < 0)
        throw EX(Error::VideoOpen, r);
    m_graph.build(m_codec, m_stream, m_geometry, painter, pictureSize(box), quality);
}

void PictureDecoder::close()
{
    m_stream = nullptr;
    avcodec_free_context(&m_codec);
    m_graph.free();
}

void PictureDecoder::reset()
{
    m_counter = 0;
    m_dropUntil = -1;
    m_geometry = PictureGeometry();
}

void PictureDecoder::resize(QSize box)
{
    m_graph.resize(pictureSize(box));
}

QSize PictureDecoder::pictureSize(QSize box) const
{
    return evenSize(m_geometry.fit(box));
}

QSize PictureDecoder::evenSize(QSize size)
{
    // The converter to RGB has a fast path only for 4:2:0 pictures of even height, and the
    // scaler's is quicker for even widths too (an odd height costs five to forty times as
    // much): the picture loses at most one line and one column, and the surface centres it.
    if (size.width() > 2)
        size.setWidth(size.width() & ~1);
    if (size.height() > 2)
        size.setHeight(size.height() & ~1);
    return size;
}

void PictureDecoder::seeked(double dropUntil)
{
    if (m_codec)
        avcodec_flush_buffers(m_codec);
    m_dropUntil = dropUntil;
    m_counter = 0;
}

void PictureDecoder::decode(const AVPacket *packet, StreamHost &host)
{
    // On the way to an exact seek's target, pictures no other picture refers to are not
    // even decoded; near the target (reordering) every picture is.
    const double packetTime = packet->pts != AV_NOPTS_VALUE ? double(packet->pts) * m_tbNum / qMax(1, m_tbDen) : -1;
    const bool farFromTarget = m_dropUntil >= 0 && packet->pts != AV_NOPTS_VALUE && packetTime < m_dropUntil - kReorderSeconds;
    m_codec->skip_frame = farFromTarget ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
    // Pictures before the target are still being read: the seek is on its way, not there.
    // (Sound before it says nothing: a seek onto a keyframe reads some too.)
    if (m_dropUntil >= 0 && packet->pts != AV_NOPTS_VALUE && packetTime + kExactSlackSeconds < m_dropUntil)
        host.seekProgressed();
    for (int attempt = 0; attempt < kMaxResend; ++attempt) {
        const int r = avcodec_send_packet(m_codec, packet);
        if (r < 0 && r != AVERROR(EAGAIN))
            return;
        av_frame_unref(m_frame);
        const int rc = avcodec_receive_frame(m_codec, m_frame);
        if (rc < 0 && rc != AVERROR(EAGAIN))
            return;
        if (rc >= 0 && m_dropUntil >= 0 && m_frame->best_effort_timestamp != AV_NOPTS_VALUE) {
            const double t = double(m_frame->best_effort_timestamp) * m_tbNum / qMax(1, m_tbDen);
            if (t + kExactSlackSeconds < m_dropUntil) {
                host.seekProgressed();
                if (r == 0)
                    return;
                continue; // before an exact seek's target: decoded for the next pictures only
            }
            m_dropUntil = -1;
            host.seekLanded(); // the target's picture is here
        }
        if (rc >= 0)
            filter(host);
        if (r == 0)
            return;
    }
}

void PictureDecoder::filter(StreamHost &host)
{
    m_frame->pts = m_frame->best_effort_timestamp;
    nameColours(m_frame);
    if (m_frame->pts != AV_NOPTS_VALUE)
        host.pictureAt(double(m_frame->pts) * m_tbNum / qMax(1, m_tbDen));
    const double n = m_counter;
    m_counter = n + 1;
    bool skip = false;
    if (n > 0) {
        if (std::fmod(n + 1, host.speed()) >= 1)
            skip = true;
        else if (tooLate(m_frame, host.player()))
            skip = true; // decoding lags the sound: give up the picture, keep the sound
    }
    if (skip)
        return;
    AVFrame *out = m_graph.filter(m_frame);
    if (!out)
        return;
    out->time_base = m_stream->time_base;
    markTurn(out);
    host.pushFrame(out);
}

void PictureDecoder::drain(StreamHost &host)
{
    drainCodec(m_codec, m_frame, host, [&] { filter(host); });
}

bool PictureDecoder::tooLate(const AVFrame *frame, Player &player) const
{
    if (!m_stream)
        return false;
    const double t = frame->pts == AV_NOPTS_VALUE || m_stream->time_base.den == 0
                         ? std::numeric_limits<double>::quiet_NaN()
                         : double(frame->pts) * av_q2d(m_stream->time_base);
    return player.lateBy(t) > kLatePictureSeconds;
}

void PictureDecoder::markTurn(AVFrame *frame) const
{
    // Painter-path pictures were turned by the graph; the GPU surface turns them itself.
    if (m_geometry.rotation == 0 || m_graph.painter())
        return;
    AVFrameSideData *side = av_frame_new_side_data(frame, AV_FRAME_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t));
    if (side)
        av_display_rotation_set(reinterpret_cast<int32_t *>(side->data), m_geometry.rotation);
}

void PictureDecoder::nameColours(AVFrame *frame)
{
    // A picture that names no colour matrix is BT.709 when it is HD and BT.601 otherwise, as
    // players take it; named here, both the scaler and the GPU surface convert by it.
    if (frame->colorspace == AVCOL_SPC_UNSPECIFIED || frame->colorspace == AVCOL_SPC_RESERVED)
        frame->colorspace = frame->width >= 1280 || frame->height > 576 ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
}
