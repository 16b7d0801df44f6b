// The lesson's container: opening it over the custom input, reading packets into their
// streams' queues, seeking, and the index walk behind the playable limit.
#include "player/demuxer.h"

#include "core/logging.h"
#include "player/ex.h"
#include "player/ffmpeg.h"
#include "player/lessoninput.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace {
// The most of compressed packets read ahead for one stream while the other's decoder waits
// for room (a file whose streams lie far apart, sound that ends long before the pictures).
constexpr qint64 kMaxQueuedBytes = 64 * 1048576;
} // namespace

void PacketQueue::push(AVPacket *packet)
{
    m_bytes += packet->size;
    m_packets.push_back(packet);
}

AVPacket *PacketQueue::take()
{
    AVPacket *packet = m_packets.front();
    m_packets.pop_front();
    m_bytes -= packet->size;
    return packet;
}

void PacketQueue::clear()
{
    for (AVPacket *p : m_packets)
        av_packet_free(&p);
    m_packets.clear();
    m_bytes = 0;
}

Demuxer::Demuxer()
    : m_packet(av_packet_alloc())
{
}

Demuxer::~Demuxer()
{
    close();
    av_packet_free(&m_packet);
}

void Demuxer::open(LessonInput *input)
{
    m_readReach = 0;
    m_indexCursor = 0;
    auto *buffer = static_cast<uint8_t *>(av_malloc(LessonInput::kIoBufferSize));
    m_format = avformat_alloc_context();
    if (!m_format || !buffer) {
        av_free(buffer);
        throw EX(Error::FormatAlloc);
    }
    m_io = avio_alloc_context(buffer, LessonInput::kIoBufferSize, 0, input, &LessonInput::readPacket, nullptr,
                              &LessonInput::seekPacket);
    if (!m_io) {
        av_free(buffer);
        throw EX(Error::IoAlloc);
    }
    m_format->pb = m_io;
    int r = avformat_open_input(&m_format, nullptr, nullptr, nullptr);
    if (r < 0) {
        input->rethrowError();
        throw EX(Error::OpenInput, r);
    }
    qCDebug(lcInput, "header read: %lld bytes read, %u streams", qint64(m_io->bytes_read), m_format->nb_streams);
    r = avformat_find_stream_info(m_format, nullptr);
    input->rethrowError();
    if (r < 0)
        throw EX(Error::StreamInfo, r);
    qCDebug(lcInput, "stream info: %lld bytes read", qint64(m_io->bytes_read));
    for (unsigned i = 0; i < m_format->nb_streams; ++i) {
        AVStream *s = m_format->streams[i];
        // Cover art is one still picture, not a picture stream: such a lesson is heard, and
        // its seeks must never wait for a picture that does not come.
        const bool picture = s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
        if (picture && (s->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            if (!m_cover)
                m_cover = s; // the first is the front cover
        } else if (picture) {
            m_picture = s;
        } else if (s->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            m_sound = s;
        }
    }
}

void Demuxer::close()
{
    m_sound = m_picture = m_cover = nullptr;
    dropPackets();
    avformat_close_input(&m_format);
    if (m_io) {
        av_freep(&m_io->buffer);
        avio_context_free(&m_io);
    }
}

int Demuxer::durationSeconds() const
{
    return m_format && m_format->duration > 0 ? int(m_format->duration / 1000000) : 0;
}

int Demuxer::read()
{
    av_packet_unref(m_packet);
    const int r = av_read_frame(m_format, m_packet);
    if (r < 0)
        return r;
    PacketQueue *queue = nullptr;
    if (m_sound && m_packet->stream_index == m_sound->index)
        queue = &m_soundPackets;
    else if (m_picture && m_packet->stream_index == m_picture->index)
        queue = &m_picturePackets;
    if (!queue)
        return r; // a stream not played
    AVPacket *packet = av_packet_alloc();
    if (!packet)
        throw EX(Error::FormatAlloc);
    av_packet_move_ref(packet, m_packet);
    if (packet->pts != AV_NOPTS_VALUE) {
        const AVRational tb = m_format->streams[packet->stream_index]->time_base;
        m_readReach = qMax(m_readReach, double(packet->pts + packet->duration) * av_q2d(tb));
    }
    queue->push(packet);
    return r;
}

bool Demuxer::readCorrupt() const
{
    return m_packet->flags & AV_PKT_FLAG_CORRUPT;
}

void Demuxer::dropPackets()
{
    m_soundPackets.clear();
    m_picturePackets.clear();
}

bool Demuxer::full() const
{
    return m_soundPackets.bytes() + m_picturePackets.bytes() >= kMaxQueuedBytes;
}

bool Demuxer::atEnd() const
{
    return m_io && avio_feof(m_io);
}

bool Demuxer::seekTo(AVStream *stream, int second, SeekMode mode, int position, bool *exact, double *target)
{
    int64_t ts = int64_t(second) * stream->time_base.den / qMax(1, stream->time_base.num);
    if (stream->duration > 0)
        ts = qMin<int64_t>(ts, stream->duration);
    if (ts <= 0)
        ts = 0;
    *target = double(ts) * av_q2d(stream->time_base);
    clearInputMarks();
    const bool landed = seek(stream, ts, mode, position, exact);
    dropPackets();
    // The demuxer is not flushed again after the seek (the seek flushed it before it moved):
    // a demuxer that reads to find its landing (MP3) keeps the timestamps it set there and
    // the bytes it read, which a flush turns into times from 0 and a skip of a buffer's
    // worth of the lesson. A read interrupted for this seek left an error mark on the I/O
    // context.
    clearInputMarks();
    return landed;
}

bool Demuxer::seek(AVStream *stream, int64_t ts, SeekMode mode, int position, bool *exact)
{
    const bool withVideo = stream == m_picture;
    *exact = false;
    // A forward jump lands on the next keyframe, but only when the index has one: asked for
    // a keyframe that does not exist, FFmpeg falls back to reading the file to its end.
    if (withVideo && mode == SeekMode::Forward && av_index_search_timestamp(stream, ts, 0) >= 0
        && avformat_seek_file(m_format, stream->index, ts, ts, INT64_MAX, 0) >= 0)
        return true;
    // Everything else lands at or before the target. A forward jump into the last keyframe
    // interval lands on its keyframe, unless that lies before where the jump started (a
    // recording with one keyframe): then it decodes on to its target.
    if (withVideo && mode == SeekMode::Forward) {
        const int key = av_index_search_timestamp(stream, ts, AVSEEK_FLAG_BACKWARD);
        const double keySeconds =
            key >= 0 ? double(avformat_index_get_entry(stream, key)->timestamp) * av_q2d(stream->time_base) : 0;
        *exact = keySeconds < position;
    }
    return avformat_seek_file(m_format, stream->index, INT64_MIN, ts, ts, withVideo ? 0 : AVSEEK_FLAG_ANY) >= 0;
}

void Demuxer::clearInputMarks()
{
    m_io->eof_reached = 0;
    m_io->error = 0;
}

Demuxer::Reach Demuxer::reachBelow(qint64 present, int *second)
{
    // The audio index says where each stretch of time lies in the file; a lesson without
    // sound uses its pictures' index.
    AVStream *stream = m_sound ? m_sound : m_picture;
    if (!stream)
        return ReachNone;
    const int count = avformat_index_get_entries_count(stream);
    int i = m_indexCursor;
    while (i < count && avformat_index_get_entry(stream, i)->pos < present)
        ++i;
    if (i >= count)
        return ReachAll;
    if (i == 0)
        return ReachNone;
    m_indexCursor = i - 1;
    *second = int(avformat_index_get_entry(stream, i - 1)->timestamp * stream->time_base.num / qMax(1, stream->time_base.den));
    return ReachSome;
}

QImage Demuxer::cover() const
{
    if (!m_cover)
        return QImage();
    const AVPacket &packet = m_cover->attached_pic;
    if (!packet.data || packet.size <= 0)
        return QImage();
    // Decoded by FFmpeg like the lesson itself: a cover may come in any picture format a file
    // can carry (JPEG, PNG, BMP ...), whatever image readers the toolkit has.
    const AVCodec *codec = avcodec_find_decoder(m_cover->codecpar->codec_id);
    AVCodecContext *context = codec ? avcodec_alloc_context3(codec) : nullptr;
    AVFrame *frame = av_frame_alloc();
    QImage image;
    if (context && frame && avcodec_parameters_to_context(context, m_cover->codecpar) >= 0
        && avcodec_open2(context, codec, nullptr) >= 0 && avcodec_send_packet(context, &packet) >= 0
        && (avcodec_receive_frame(context, frame) >= 0
            || (avcodec_send_packet(context, nullptr) >= 0 && avcodec_receive_frame(context, frame) >= 0))
        && frame->width > 0 && frame->height > 0) {
        SwsContext *sws = sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                                         frame->height, AV_PIX_FMT_RGB32, SWS_BICUBIC, nullptr, nullptr, nullptr);
        if (sws) {
            // The converter writes whole groups of pixels and pairs of rows: it gets room to
            // spare, and the picture is cut out of it.
            QImage room(FFALIGN(frame->width, 64), FFALIGN(frame->height, 2) + 2, QImage::Format_RGB32);
            uint8_t *out[4] = {room.bits(), nullptr, nullptr, nullptr};
            const int outStride[4] = {int(room.bytesPerLine()), 0, 0, 0};
            if (!room.isNull() && sws_scale(sws, frame->data, frame->linesize, 0, frame->height, out, outStride) == frame->height)
                image = room.copy(0, 0, frame->width, frame->height);
            sws_freeContext(sws);
        }
    }
    av_frame_free(&frame);
    avcodec_free_context(&context);
    return image;
}
