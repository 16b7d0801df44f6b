// Demuxing and decoding of the Decoder: the custom input over the growing lesson file, the
// demux loop with its seeks and filter commands, and the playable limit.
#include <QScopeGuard>

#include "core/config.h"
#include "player/decoder.h"
#include "player/downloader.h"
#include "player/ffmpeg.h"
#include "player/player.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <cmath>
#include <limits>
#include <memory>

namespace {
// Size of the custom I/O buffer; reading closer than this to the downloaded end buffers first.
constexpr int kIoBufferSize = 131072;
// Poll period of the wait for the player to empty its queue before buffering.
constexpr int kQueuePollMs = 10;
// Poll period of the buffering wait, which also paces its Loading reports.
constexpr int kBufferPollMs = 250;
// While the input opens the waits are short (a header, one packet): polled more often, with
// a Loading report every few polls.
constexpr int kOpenPollMs = 20;
constexpr int kOpenPollsPerReport = 10;
// The most of a file's end fetched into memory for an index at its end (a two-hour lesson
// has an index of a few MiB).
constexpr qint64 kTailMaxBytes = 32 * 1048576;
// Poll period of a push into a full queue, which also paces the playable limit's updates.
constexpr int kFullQueuePollMs = 250;
// A decoder that refuses a packet and yields no frame this many times running is given up on.
constexpr int kMaxResend = 64;
constexpr qint64 kMiB = 1048576;
// A buffering wait tops up this many seconds of the lesson at its average bitrate (never more
// than `pcache` allows): a podcast at 128 kbit/s resumes after a few seconds' worth, not after
// minutes of sound.
constexpr double kTopUpSeconds = 4.0;
// The least a time-sized top-up waits for, so a very thin stream is not read in crumbs.
constexpr qint64 kMinTopUpBytes = 16384;
// The most of compressed packets read ahead for one stream while the other's decoder waits
// for room (a file whose streams lie far apart, sound that ends long before the pictures).
constexpr qint64 kMaxQueuedBytes = 64 * kMiB;
// Seek flags as the window passes them: 0 from the slider, 16 for the ten-second jump forward.
constexpr int kSliderSeek = 0;
constexpr int kJumpForward = 16;
// A picture this close to an exact seek's target counts as on it (timestamps are rounded).
constexpr double kExactSlackSeconds = 0.001;
// Pictures within this much before an exact seek's target are decoded in full: a decoder
// hands pictures out in their display order up to this much later than it reads them.
constexpr double kReorderSeconds = 0.5;
// Pictures this far past the last sound decoded (sound is decoded ahead of the pictures) mean
// the sound has ended: the pictures tell the position.
constexpr double kSoundGoneSeconds = 1.0;
// A file whose packets end this much before its stated duration is cut short (the last
// packets' own durations cover rounding and the encoder's priming).
constexpr double kShortEndSeconds = 1.0;

struct PacketFree
{
    void operator()(AVPacket *packet) const { av_packet_free(&packet); }
};
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;
} // namespace

int Decoder::readPacket(void *opaque, uint8_t *buffer, int size)
{
    return static_cast<Decoder *>(opaque)->read(buffer, size);
}

int64_t Decoder::seekPacket(void *opaque, int64_t offset, int whence)
{
    auto *self = static_cast<Decoder *>(opaque);
    if (whence & AVSEEK_SIZE)
        return self->m_expectedLength;
    if (offset < 0)
        return AVERROR(EINVAL);
    self->m_readPosition = offset; // the demuxer only seeks absolutely
    return 0;
}

int Decoder::read(uint8_t *buffer, int size)
{
    try {
        if (!m_opened.load()) {
            const int r = readWhileOpening(buffer, size);
            if (r != kReadOn)
                return r;
        } else if (m_downloader->bytesPresent() - m_readPosition < kIoBufferSize) {
            // What was read plays out first: the packets still queued are decoded as the player
            // takes their frames. The sound read ahead of its pictures waits with them, where
            // bytes are still to come (the end of a complete file plays out as it is).
            if (m_videoStream && m_downloader->bytesPresent() < m_expectedLength)
                m_player->setInputWaits(true);
            const auto waited = qScopeGuard([this] { m_player->setInputWaits(false); });
            while (!m_inSeek && (m_player->queued() > 0 || !m_audioPackets.empty() || !m_videoPackets.empty())
                   && !(m_player->heldForInput() && m_videoPackets.empty())
                   && m_player->isRunning() && !stopping() && !seekCutsReads()) {
                updatePlayableLimit();
                if (!decodeQueued())
                    QThread::msleep(kQueuePollMs);
            }
            const qint64 start = m_downloader->bytesPresent();
            const qint64 remaining = m_expectedLength - start;
            const qint64 deficit = qMax<qint64>(0, m_readPosition - start);
            const qint64 goal = qMin(remaining, qMin(m_config->pcache.load() * kMiB, topUpBytes()) + deficit);
            while (m_downloader->bytesPresent() - start < goal && !stopping() && !seekCutsReads()) {
                if (m_downloader->errorCode() != 0)
                    throw EX(m_downloader->errorCode(), m_downloader->errorDetail());
                emit Loading(double(m_downloader->bytesPresent() - start) / double(goal), m_downloader->errorText());
                QThread::msleep(kBufferPollMs);
                updatePlayableLimit();
            }
            emit Loading(1.0, QString());
            // That closed the ring of a long seek too: it comes back while the seek goes on.
            m_seekNoticeShown = false;
            if (stopping())
                return AVERROR_EOF;
            if (seekCutsReads())
                return AVERROR(EAGAIN);
        }
        return readFile(buffer, size);
    } catch (const EX &e) {
        // FFmpeg is C: the failure leaves it as an error code and is rethrown by the play job.
        if (!m_inputError)
            m_inputError = e;
        return AVERROR_EXIT;
    }
}

qint64 Decoder::topUpBytes() const
{
    // The file's own size over its duration: what the link has to bring per second of play,
    // headers and all.
    const int64_t duration = m_format ? m_format->duration : AV_NOPTS_VALUE;
    if (duration == AV_NOPTS_VALUE || duration <= 0 || m_expectedLength <= 0)
        return std::numeric_limits<qint64>::max();
    const double bytesPerSecond = double(m_expectedLength) * AV_TIME_BASE / double(duration);
    const double bytes = std::ceil(bytesPerSecond * kTopUpSeconds);
    if (!(bytes < double(m_expectedLength)))
        return m_expectedLength;
    return qMax(kMinTopUpBytes, qint64(bytes));
}

int Decoder::readFile(uint8_t *buffer, int size)
{
    qint64 got = 0;
    {
        std::lock_guard<std::mutex> lock(m_downloader->fileLock());
        if (!m_file.seek(m_readPosition))
            throw EX(Error::FileRead, int(m_file.error()));
        got = m_file.read(reinterpret_cast<char *>(buffer), size);
        if (got < 0)
            throw EX(Error::FileRead, int(m_file.error()));
    }
    m_readPosition += got;
    return got > 0 ? int(got) : AVERROR_EOF;
}

int Decoder::readWhileOpening(uint8_t *buffer, int size)
{
    Downloader *d = m_downloader;
    if (d->bytesPresent() >= m_expectedLength)
        return kReadOn;
    // A jump far past the downloaded part into the lesson's last stretch: the index of a file
    // that keeps it at its end. It comes in one request of its own, so the first picture
    // does not wait for the whole file.
    if (d->tailState() == Downloader::TailNone && m_readPosition > d->bytesPresent() + kIoBufferSize
        && m_expectedLength - m_readPosition <= kTailMaxBytes)
        d->fetchTail(m_readPosition);
    const bool inTail = d->tailState() != Downloader::TailNone && d->tailState() != Downloader::TailFailed
                        && m_readPosition >= d->tailStart();
    if (inTail) {
        if (m_readPosition >= m_expectedLength)
            return AVERROR_EOF;
        int polls = 0;
        while (d->tailState() == Downloader::TailFetching && !stopping() && !m_seekPending.load()) {
            if (d->errorCode() != 0)
                throw EX(d->errorCode(), d->errorDetail());
            if (polls++ % kOpenPollsPerReport == 0)
                emit Loading(d->tailProgress(), d->errorText());
            QThread::msleep(kOpenPollMs);
        }
        if (stopping())
            return AVERROR_EOF;
        if (m_seekPending.load())
            return AVERROR(EAGAIN);
        const qint64 got = d->readTail(m_readPosition, reinterpret_cast<char *>(buffer), size);
        if (got >= 0) {
            m_readPosition += got;
            return got > 0 ? int(got) : AVERROR_EOF;
        }
        // The tail could not be had: the download of the whole file brings it.
    }
    // The header is read as it arrives, without waiting for a whole buffer: the lesson's
    // first picture comes as soon as its bytes do (a buffering wait follows if playback
    // then catches up with the download).
    int polls = 0;
    while (d->bytesPresent() <= m_readPosition && d->bytesPresent() < m_expectedLength && !stopping()
           && !m_seekPending.load()) {
        if (d->errorCode() != 0)
            throw EX(d->errorCode(), d->errorDetail());
        if (polls++ % kOpenPollsPerReport == 0) {
            const qint64 wanted = qMax<qint64>(1, m_readPosition + 1);
            emit Loading(double(d->bytesPresent()) / double(wanted), d->errorText());
        }
        QThread::msleep(kOpenPollMs);
    }
    if (stopping())
        return AVERROR_EOF;
    if (m_seekPending.load())
        return AVERROR(EAGAIN);
    return kReadOn;
}

void Decoder::rethrowInputError()
{
    if (m_inputError) {
        const EX e = *m_inputError;
        m_inputError.reset();
        throw e;
    }
}

void Decoder::openInput()
{
    m_inputError.reset();
    auto *buffer = static_cast<uint8_t *>(av_malloc(kIoBufferSize));
    m_format = avformat_alloc_context();
    if (!m_format || !buffer) {
        av_free(buffer);
        throw EX(Error::FormatAlloc);
    }
    m_io = avio_alloc_context(buffer, kIoBufferSize, 0, this, &Decoder::readPacket, nullptr, &Decoder::seekPacket);
    if (!m_io) {
        av_free(buffer);
        throw EX(Error::IoAlloc);
    }
    m_format->pb = m_io;
    int r = avformat_open_input(&m_format, nullptr, nullptr, nullptr);
    if (r < 0) {
        rethrowInputError();
        throw EX(Error::OpenInput, r);
    }
    r = avformat_find_stream_info(m_format, nullptr);
    rethrowInputError();
    if (r < 0)
        throw EX(Error::StreamInfo, r);
    m_duration = m_format->duration > 0 ? int(m_format->duration / 1000000) : 0;
    // The last stream of each kind is the one played; only that one is opened, so no
    // decoder, graph or player start is left behind by an earlier one.
    AVStream *video = nullptr, *audio = nullptr, *cover = nullptr;
    for (unsigned i = 0; i < m_format->nb_streams; ++i) {
        AVStream *s = m_format->streams[i];
        // Cover art is one still picture, not a picture stream: such a lesson is heard, and
        // its seeks must never wait for a picture that does not come.
        const bool picture = s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
        if (picture && (s->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            if (!cover)
                cover = s; // the first is the front cover
        } else if (picture) {
            video = s;
        } else if (s->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            audio = s;
        }
    }
    // A lesson of sound alone shows its own cover while it is heard.
    if (cover && !video && audio)
        sendCover(cover);
    for (unsigned i = 0; i < m_format->nb_streams; ++i) {
        AVStream *s = m_format->streams[i];
        if (s == video)
            openVideo(s);
        else if (s == audio)
            openAudio(s);
    }
    if (!m_audioStream && m_videoStream)
        m_player->beginPictures();
}

void Decoder::sendCover(const AVStream *stream)
{
    const AVPacket &packet = stream->attached_pic;
    if (!packet.data || packet.size <= 0)
        return;
    // Decoded by FFmpeg like the lesson itself: a cover may come in any picture format a file
    // can carry (JPEG, PNG, BMP ...), whatever image readers the toolkit has.
    const AVCodec *codec = avcodec_find_decoder(stream->codecpar->codec_id);
    AVCodecContext *context = codec ? avcodec_alloc_context3(codec) : nullptr;
    AVFrame *frame = av_frame_alloc();
    QImage image;
    if (context && frame && avcodec_parameters_to_context(context, stream->codecpar) >= 0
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
    if (!image.isNull())
        emit Cover(image);
}

void Decoder::openVideo(AVStream *stream)
{
    m_videoStream = stream;
    m_videoTbNum = stream->time_base.num;
    m_videoTbDen = stream->time_base.den;
    const AVCodec *codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec)
        throw EX(Error::VideoNoDecoder);
    m_videoCodec = avcodec_alloc_context3(codec);
    if (!m_videoCodec)
        throw EX(Error::VideoContext);
    int r = avcodec_parameters_to_context(m_videoCodec, stream->codecpar);
    if (r < 0)
        throw EX(Error::VideoParams, r);
    m_videoCodec->thread_count = av_cpu_count();
    m_videoCodec->thread_type = FF_THREAD_SLICE;
    m_geometry = PictureGeometry::of(m_format, stream, m_videoCodec);
    const QSize shown = m_geometry.display();
    emit Video(shown.width(), shown.height());
    r = avcodec_open2(m_videoCodec, nullptr, nullptr);
    if (r < 0)
        throw EX(Error::VideoOpen, r);
    buildVideoGraph();
}

void Decoder::openAudio(AVStream *stream)
{
    m_audioStream = stream;
    m_audioTbNum = stream->time_base.num;
    m_audioTbDen = stream->time_base.den;
    const AVCodec *codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec)
        throw EX(Error::AudioNoDecoder);
    m_audioCodec = avcodec_alloc_context3(codec);
    if (!m_audioCodec)
        throw EX(Error::AudioContext);
    m_audioCodec->thread_type = FF_THREAD_SLICE;
    m_audioCodec->thread_count = av_cpu_count();
    int r = avcodec_parameters_to_context(m_audioCodec, stream->codecpar);
    if (r < 0)
        throw EX(Error::AudioParams, r);
    r = avcodec_open2(m_audioCodec, nullptr, nullptr);
    if (r < 0)
        throw EX(Error::AudioOpen, r);
    buildAudioGraph();
}

void Decoder::closeInput()
{
    m_opened = false;
    m_audioStream = nullptr;
    m_videoStream = nullptr;
    avcodec_free_context(&m_audioCodec);
    avcodec_free_context(&m_videoCodec);
    avfilter_graph_free(&m_audioGraph);
    avfilter_graph_free(&m_videoGraph);
    m_vin = m_vout = m_ain = m_aout = nullptr;
    dropPackets();
    // The input is closed while its I/O context still exists, then the custom context goes.
    avformat_close_input(&m_format);
    if (m_io) {
        av_freep(&m_io->buffer);
        avio_context_free(&m_io);
    }
    m_inputError.reset();
}

void Decoder::demuxLoop()
{
    while (!stopping()) {
        if (m_seekPending.load())
            performSeek();
        sendCommands();
        updatePlayableLimit();
        decodeQueued();
        if (stopping() || m_seekPending.load())
            continue;
        if (!wantPackets()) {
            // Every decoder with packets waits for room (a paused lesson keeps them waiting for
            // long): the download goes on meanwhile, and what became playable is reported.
            const bool capped = m_queuedBytes >= kMaxQueuedBytes;
            m_player->waitRoom(kFullQueuePollMs, m_videoCodec && (!capped || !m_videoPackets.empty()),
                               m_audioCodec && (!capped || !m_audioPackets.empty()));
            continue;
        }
        av_packet_unref(m_packet);
        const int r = av_read_frame(m_format, m_packet);
        if (r >= 0) {
            queuePacket();
            continue;
        }
        rethrowInputError();
        // A read cut short by a pending seek may surface as end of file: the seek comes first.
        if (r == AVERROR(EAGAIN) || m_seekPending.load())
            continue;
        if (m_packet->flags & AV_PKT_FLAG_CORRUPT)
            continue;
        if (r == AVERROR_EOF || (m_io && avio_feof(m_io))) {
            drainDecoders();
            if (!waitDrained())
                continue; // a seek came while the end was being shown
            // A whole file whose data ends well before the duration its index states was cut
            // short (a copy or a download broken off): said once what was there has played.
            if (!stopping() && m_downloader->bytesPresent() >= m_expectedLength && m_duration.load() > 0
                && m_readReach < m_duration.load() - kShortEndSeconds)
                throw EX(Error::FileParse);
            return;
        }
        throw EX(Error::ReadFrame, r);
    }
}

void Decoder::queuePacket()
{
    std::deque<AVPacket *> *queue = nullptr;
    if (m_audioStream && m_packet->stream_index == m_audioStream->index)
        queue = &m_audioPackets;
    else if (m_videoStream && m_packet->stream_index == m_videoStream->index)
        queue = &m_videoPackets;
    if (!queue)
        return; // a stream not played
    AVPacket *packet = av_packet_alloc();
    if (!packet)
        throw EX(Error::FormatAlloc);
    av_packet_move_ref(packet, m_packet);
    if (packet->pts != AV_NOPTS_VALUE) {
        const AVRational tb = m_format->streams[packet->stream_index]->time_base;
        m_readReach = qMax(m_readReach, double(packet->pts + packet->duration) * av_q2d(tb));
    }
    m_queuedBytes += packet->size;
    queue->push_back(packet);
}

void Decoder::dropPackets()
{
    for (AVPacket *p : m_audioPackets)
        av_packet_free(&p);
    for (AVPacket *p : m_videoPackets)
        av_packet_free(&p);
    m_audioPackets.clear();
    m_videoPackets.clear();
    m_queuedBytes = 0;
}

bool Decoder::decodeQueued()
{
    const auto take = [this](std::deque<AVPacket *> &queue) {
        PacketPtr packet(queue.front());
        queue.pop_front();
        m_queuedBytes -= packet->size;
        return packet;
    };
    bool any = false;
    for (;;) {
        bool did = false;
        if (!m_audioPackets.empty() && m_player->hasRoom(false)) {
            decodeAudio(take(m_audioPackets).get());
            did = true;
        }
        if (stopping() || m_seekPending.load())
            return any || did;
        if (!m_videoPackets.empty() && m_player->hasRoom(true)) {
            decodeVideo(take(m_videoPackets).get());
            did = true;
        }
        if (!did || stopping() || m_seekPending.load())
            return any || did;
        any = true;
    }
}

bool Decoder::wantPackets()
{
    if (m_queuedBytes >= kMaxQueuedBytes)
        return false;
    return (m_audioCodec && m_audioPackets.empty() && m_player->hasRoom(false))
           || (m_videoCodec && m_videoPackets.empty() && m_player->hasRoom(true));
}

bool Decoder::seekStream(AVStream *stream, int64_t ts, int flags, bool *exact)
{
    const bool withVideo = stream == m_videoStream;
    *exact = false;
    // A forward jump lands on the next keyframe, but only when the index has one: asked for
    // a keyframe that does not exist, FFmpeg falls back to reading the file to its end.
    if (withVideo && flags == kJumpForward && av_index_search_timestamp(stream, ts, 0) >= 0
        && avformat_seek_file(m_format, stream->index, ts, ts, INT64_MAX, 0) >= 0)
        return true;
    // Everything else lands at or before the target. A forward jump into the last keyframe
    // interval lands on its keyframe, unless that lies before where the jump started (a
    // recording with one keyframe): then it decodes on to its target.
    if (withVideo && flags == kJumpForward) {
        const int key = av_index_search_timestamp(stream, ts, AVSEEK_FLAG_BACKWARD);
        const double keySeconds =
            key >= 0 ? double(avformat_index_get_entry(stream, key)->timestamp) * av_q2d(stream->time_base) : 0;
        *exact = keySeconds < m_position.load();
    }
    return avformat_seek_file(m_format, stream->index, INT64_MIN, ts, ts, withVideo ? 0 : AVSEEK_FLAG_ANY) >= 0;
}

void Decoder::performSeek()
{
    const bool withVideo = m_videoCodec != nullptr;
    AVStream *stream = withVideo ? m_videoStream : m_audioStream;
    const int flags = m_seekFlags.load();
    const int target = m_seekTarget.load();
    m_dropVideoUntil = m_dropAudioUntil = -1;
    m_soundReach = target;
    if (stream) {
        int64_t ts = int64_t(target) * stream->time_base.den / qMax(1, stream->time_base.num);
        if (stream->duration > 0)
            ts = qMin<int64_t>(ts, stream->duration);
        if (ts <= 0)
            ts = 0;
        // A read cut short for this seek left an error mark on the I/O context, which FFmpeg
        // answers every later read with until it is cleared.
        m_io->eof_reached = 0;
        m_io->error = 0;
        m_inSeek = true;
        bool exact = false;
        const bool landed = seekStream(stream, ts, flags, &exact);
        m_inSeek = false;
        if (withVideo) {
            avcodec_flush_buffers(m_videoCodec);
            m_player->clear();
            m_player->awaitPicture();
            // The slider lands exactly where it was clicked: the pictures and sound between
            // the keyframe and the target are decoded but neither shown nor heard.
            if (landed && (flags == kSliderSeek || exact))
                m_dropVideoUntil = m_dropAudioUntil = double(ts) * av_q2d(stream->time_base);
            // A seek that replaces one still on its way keeps the ring that one showed.
            if (m_dropVideoUntil >= 0)
                m_seekBegan = Player::wallSeconds();
        } else {
            m_player->clear(); // sound decoded before the seek is not heard after it
        }
        if (m_audioCodec)
            avcodec_flush_buffers(m_audioCodec);
        dropPackets();
        // The demuxer is not flushed again after the seek (the seek flushed it before it
        // moved): a demuxer that reads to find its landing (MP3) keeps the timestamps it set
        // there and the bytes it read, which a flush turns into times from 0 and a skip of
        // a buffer's worth of the lesson.
        // A read interrupted for this seek left an error mark on the I/O context.
        m_io->eof_reached = 0;
        m_io->error = 0;
    }
    m_inputError.reset();
    if (m_dropVideoUntil < 0)
        endSeekNotice(); // it lands where the input does
    m_videoFrameCounter = 0;
    soundSeeked();
    m_seekPending = false;
    m_seeked = true;
}

void Decoder::decodeAudio(const AVPacket *packet)
{
    // A damaged packet can leave decoded sound inside the decoder, which then answers "again"
    // to every later packet until that sound is taken: what it holds is taken after every
    // offer, and the packet is offered again. A packet it refuses outright is skipped, so the
    // sound after a damaged stretch is heard as soon as its packets are whole.
    for (int attempt = 0; attempt < kMaxResend; ++attempt) {
        const int r = avcodec_send_packet(m_audioCodec, packet);
        for (;;) {
            av_frame_unref(m_audioFrame);
            if (avcodec_receive_frame(m_audioCodec, m_audioFrame) < 0)
                break;
            takeSound(packet);
        }
        if (r < 0 && r != AVERROR(EAGAIN) && r != AVERROR_EOF)
            renewAudioDecoder();
        if (r != AVERROR(EAGAIN))
            return;
    }
}

void Decoder::renewAudioDecoder()
{
    // A damaged packet can rewrite what the decoder knows of the stream (its channels, its
    // tools) from garbage, and every whole packet after it then decodes to noise: the decoder
    // starts again from the stream's own description. One that cannot be made keeps the old.
    AVCodecContext *fresh = avcodec_alloc_context3(m_audioCodec->codec);
    if (!fresh)
        return;
    fresh->thread_type = m_audioCodec->thread_type;
    fresh->thread_count = m_audioCodec->thread_count;
    if (avcodec_parameters_to_context(fresh, m_audioStream->codecpar) < 0 || avcodec_open2(fresh, nullptr, nullptr) < 0) {
        avcodec_free_context(&fresh);
        return;
    }
    avcodec_free_context(&m_audioCodec);
    m_audioCodec = fresh;
}

void Decoder::takeSound(const AVPacket *packet)
{
    // Sound held back from an earlier packet carries that packet's times, not this one's.
    const bool own = m_audioFrame->pts != AV_NOPTS_VALUE;
    const int64_t pts = own ? m_audioFrame->pts : packet->pts;
    const int64_t duration = own && m_audioFrame->pkt_duration > 0 ? m_audioFrame->pkt_duration : packet->duration;
    if (m_dropAudioUntil >= 0 && pts != AV_NOPTS_VALUE) {
        // Sound that ends before an exact seek's target is not heard; the piece that spans
        // the target is.
        const double end = double(pts + duration) * m_audioTbNum / qMax(1, m_audioTbDen);
        if (end <= m_dropAudioUntil)
            return;
        m_dropAudioUntil = -1;
    }
    if (pts != AV_NOPTS_VALUE) {
        m_soundReach = qMax(m_soundReach, double(pts + duration) * m_audioTbNum / qMax(1, m_audioTbDen));
        const int second = int(pts * m_audioTbNum / qMax(1, m_audioTbDen));
        if (second != m_position.load()) {
            m_position = second;
            emit Playing(second, m_seeked);
            m_seeked = false;
        }
    }
    filterSound();
}

void Decoder::filterSound()
{
    noteSoundInput(m_audioFrame);
    // A stream that names no layout (channel count only) is taken in the default layout the
    // graph was built with; otherwise the converter mixes it down to silence.
    if (m_audioFrame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
        const int channels = m_audioFrame->ch_layout.nb_channels;
        av_channel_layout_uninit(&m_audioFrame->ch_layout);
        av_channel_layout_default(&m_audioFrame->ch_layout, channels);
    }
    if (av_buffersrc_add_frame_flags(m_ain, m_audioFrame, AV_BUFFERSRC_FLAG_NO_CHECK_FORMAT | AV_BUFFERSRC_FLAG_KEEP_REF) < 0)
        return;
    for (;;) {
        AVFrame *out = av_frame_alloc();
        if (!out)
            return;
        if (av_buffersink_get_frame(m_aout, out) < 0) {
            av_frame_free(&out);
            return;
        }
        labelSound(out);
        pushFrame(out);
    }
}

void Decoder::decodeVideo(const AVPacket *packet)
{
    // On the way to an exact seek's target, pictures no other picture refers to are not
    // even decoded; near the target (reordering) every picture is.
    const double packetTime = packet->pts != AV_NOPTS_VALUE ? double(packet->pts) * m_videoTbNum / qMax(1, m_videoTbDen) : -1;
    const bool farFromTarget = m_dropVideoUntil >= 0 && packet->pts != AV_NOPTS_VALUE && packetTime < m_dropVideoUntil - kReorderSeconds;
    m_videoCodec->skip_frame = farFromTarget ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
    // Pictures before the target are still being read: the seek is on its way, not there.
    // (Sound before it says nothing: a seek onto a keyframe reads some too.)
    if (m_dropVideoUntil >= 0 && packet->pts != AV_NOPTS_VALUE && packetTime + kExactSlackSeconds < m_dropVideoUntil)
        seekProgressed();
    for (int attempt = 0; attempt < kMaxResend; ++attempt) {
        const int r = avcodec_send_packet(m_videoCodec, packet);
        if (r < 0 && r != AVERROR(EAGAIN))
            return;
        av_frame_unref(m_videoFrame);
        const int rc = avcodec_receive_frame(m_videoCodec, m_videoFrame);
        if (rc < 0 && rc != AVERROR(EAGAIN))
            return;
        if (rc >= 0 && m_dropVideoUntil >= 0 && m_videoFrame->best_effort_timestamp != AV_NOPTS_VALUE) {
            const double t = double(m_videoFrame->best_effort_timestamp) * m_videoTbNum / qMax(1, m_videoTbDen);
            if (t + kExactSlackSeconds < m_dropVideoUntil) {
                seekProgressed();
                if (r == 0)
                    return;
                continue; // before an exact seek's target: decoded for the next pictures only
            }
            m_dropVideoUntil = -1;
            endSeekNotice(); // the target's picture is here
        }
        if (rc >= 0)
            filterPicture();
        if (r == 0)
            return;
    }
}

void Decoder::filterPicture()
{
    m_videoFrame->pts = m_videoFrame->best_effort_timestamp;
    nameColours(m_videoFrame);
    // Without sound nothing else reports the position: the pictures do. So they do once the
    // sound has ended (or paused for long) while the pictures go on, and only forwards, so the
    // two never take turns.
    if (m_videoFrame->pts != AV_NOPTS_VALUE) {
        const double t = double(m_videoFrame->pts) * m_videoTbNum / qMax(1, m_videoTbDen);
        const bool soundGone = !m_audioStream || (m_audioPackets.empty() && t > m_soundReach + kSoundGoneSeconds);
        const int second = int(t);
        const bool onward = !m_audioStream || m_seeked || second > m_position.load();
        if (soundGone && onward && second != m_position.load()) {
            m_position = second;
            emit Playing(second, m_seeked);
            m_seeked = false;
        }
    }
    const double n = m_videoFrameCounter;
    m_videoFrameCounter = n + 1;
    bool skip = false;
    if (n > 0) {
        if (std::fmod(n + 1, m_speed.load()) >= 1)
            skip = true;
        else if (pictureTooLate(m_videoFrame))
            skip = true; // decoding lags the sound: give up the picture, keep the sound
    }
    if (skip)
        return;
    const int fr = av_buffersrc_add_frame_flags(m_vin, m_videoFrame, AV_BUFFERSRC_FLAG_NO_CHECK_FORMAT | AV_BUFFERSRC_FLAG_KEEP_REF);
    if (fr < 0)
        throw EX(Error::VideoFeed, fr);
    AVFrame *out = av_frame_alloc();
    if (!out)
        return;
    if (av_buffersink_get_frame(m_vout, out) < 0) {
        av_frame_free(&out);
        return;
    }
    out->time_base = m_videoStream->time_base;
    markTurn(out);
    pushFrame(out);
}

void Decoder::drainDecoders()
{
    // The packets read before the end are decoded as the player makes room for their frames.
    while ((!m_audioPackets.empty() || !m_videoPackets.empty()) && !stopping() && !m_seekPending.load()) {
        if (!decodeQueued())
            m_player->waitRoom(kFullQueuePollMs, !m_videoPackets.empty(), !m_audioPackets.empty());
        updatePlayableLimit();
    }
    // The decoders hold the last pictures (reordering) and sound back until told the input ended.
    if (m_videoCodec && avcodec_send_packet(m_videoCodec, nullptr) >= 0) {
        av_frame_unref(m_videoFrame);
        while (!stopping() && !m_seekPending.load() && avcodec_receive_frame(m_videoCodec, m_videoFrame) >= 0) {
            filterPicture();
            av_frame_unref(m_videoFrame);
        }
    }
    if (m_audioCodec && avcodec_send_packet(m_audioCodec, nullptr) >= 0) {
        av_frame_unref(m_audioFrame);
        while (!stopping() && !m_seekPending.load() && avcodec_receive_frame(m_audioCodec, m_audioFrame) >= 0) {
            filterSound();
            av_frame_unref(m_audioFrame);
        }
    }
    // Whatever a seek was decoding towards, the lesson's end is as far as it gets.
    endSeekNotice();
    m_player->endOfInput();
}

void Decoder::seekProgressed()
{
    if (m_seekBegan < 0 || m_seekNoticeShown)
        return;
    if (Player::wallSeconds() - m_seekBegan < m_seekNoticeMs.load() / 1000.0)
        return;
    m_seekNoticeShown = true;
    emit Loading(0.0, QString());
}

void Decoder::endSeekNotice()
{
    m_seekBegan = -1;
    if (!m_seekNoticeShown)
        return;
    m_seekNoticeShown = false;
    // What closes the ring after any wait for data.
    emit Loading(1.0, QString());
}

void Decoder::pushFrame(AVFrame *frame)
{
    // While the queue stays full (a paused lesson) the download goes on: what became
    // playable is still reported, so the slider grows and seeks into it are accepted.
    while (!m_player->push(frame, kFullQueuePollMs))
        updatePlayableLimit();
}

int Decoder::updatePlayableLimit()
{
    if (!m_opened.load())
        return m_playableLimit.load();
    const qint64 present = m_downloader->bytesPresent();
    if (present == m_limitBytes)
        return m_playableLimit.load();
    m_limitBytes = present;
    int value = -1;
    if (present >= m_expectedLength) {
        value = m_duration.load();
    } else {
        // The audio index says where each stretch of time lies in the file; a lesson
        // without sound uses its pictures' index.
        AVStream *stream = m_audioStream ? m_audioStream : m_videoStream;
        if (!stream)
            return m_playableLimit.load();
        const int count = avformat_index_get_entries_count(stream);
        int i = m_indexCursor;
        while (i < count && avformat_index_get_entry(stream, i)->pos < present)
            ++i;
        if (i >= count) {
            value = m_duration.load();
        } else if (i > 0) {
            m_indexCursor = i - 1;
            value = int(avformat_index_get_entry(stream, i - 1)->timestamp * stream->time_base.num
                        / qMax(1, stream->time_base.den));
        } else {
            return m_playableLimit.load();
        }
    }
    if (value > m_playableLimit.load()) {
        m_playableLimit = value;
        emit Downloading(value);
    }
    return m_playableLimit.load();
}
