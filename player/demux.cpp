// The play job's loop: packets are read into their streams' queues and decoded as the player
// has room for their frames; seeks and filter commands are taken at the top of every round,
// what was read plays out before the input waits for more, and the playable limit grows with
// the download.
#include "core/config.h"
#include "player/decoder.h"
#include "player/ffmpeg.h"
#include "player/player.h"

#include <memory>

namespace {
// Poll period of the wait for the player to empty its queue before buffering.
constexpr int kQueuePollMs = 10;
// Poll period of a push into a full queue, which also paces the playable limit's updates.
constexpr int kFullQueuePollMs = 250;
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

void Decoder::demuxLoop()
{
    PacketQueue &sound = m_demuxer.soundPackets();
    PacketQueue &pictures = m_demuxer.picturePackets();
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
            const bool capped = m_demuxer.full();
            m_player->waitRoom(kFullQueuePollMs, m_picture.isOpen() && (!capped || !pictures.empty()),
                               m_sound.isOpen() && (!capped || !sound.empty()));
            continue;
        }
        const int r = m_demuxer.read();
        if (r < 0)
            m_input.rethrowError();
        // A read near the downloaded end gave what was on disk: what was read plays out, then
        // the input waits for its top-up (the reads themselves never decode).
        if (m_input.takeTopUp()) {
            playOut();
            m_input.waitTopUp();
        }
        if (r >= 0)
            continue;
        // A read cut short by a pending seek may surface as end of file: the seek comes first.
        if (r == AVERROR(EAGAIN) || m_seekPending.load())
            continue;
        if (m_demuxer.readCorrupt())
            continue;
        if (r == AVERROR_EOF || m_demuxer.atEnd()) {
            drainDecoders();
            if (!waitDrained())
                continue; // a seek came while the end was being shown
            // A whole file whose data ends well before the duration its index states was cut
            // short (a copy or a download broken off): said once what was there has played.
            if (!stopping() && m_input.complete() && m_duration.load() > 0
                && m_demuxer.readReach() < m_duration.load() - kShortEndSeconds)
                throw EX(Error::FileParse);
            return;
        }
        throw EX(Error::ReadFrame, r);
    }
}

bool Decoder::inputUnplayed()
{
    return (m_player->queued() > 0 || !m_demuxer.soundPackets().empty() || !m_demuxer.picturePackets().empty())
           && m_player->isRunning() && !stopping() && !m_seekPending.load();
}

void Decoder::playOut()
{
    // The packets still queued are decoded as the player takes their frames.
    while (inputUnplayed()) {
        updatePlayableLimit();
        if (!decodeQueued())
            QThread::msleep(kQueuePollMs);
    }
}

bool Decoder::wantPackets()
{
    if (m_demuxer.full())
        return false;
    return (m_sound.isOpen() && m_demuxer.soundPackets().empty() && m_player->hasRoom(false))
           || (m_picture.isOpen() && m_demuxer.picturePackets().empty() && m_player->hasRoom(true));
}

bool Decoder::decodeQueued()
{
    PacketQueue &sound = m_demuxer.soundPackets();
    PacketQueue &pictures = m_demuxer.picturePackets();
    bool any = false;
    for (;;) {
        bool did = false;
        if (!sound.empty() && m_player->hasRoom(false)) {
            const PacketPtr packet(sound.take());
            m_sound.decode(packet.get(), *this);
            did = true;
        }
        if (stopping() || m_seekPending.load())
            return any || did;
        if (!pictures.empty() && m_player->hasRoom(true)) {
            const PacketPtr packet(pictures.take());
            m_picture.decode(packet.get(), *this);
            did = true;
        }
        if (!did || stopping() || m_seekPending.load())
            return any || did;
        any = true;
    }
}

void Decoder::performSeek()
{
    const bool withVideo = m_picture.isOpen();
    AVStream *stream = withVideo ? m_demuxer.pictureStream() : m_demuxer.soundStream();
    const SeekMode mode = m_seekMode.load();
    const int target = m_seekTarget.load();
    double dropUntil = -1;
    if (stream) {
        int64_t ts = int64_t(target) * stream->time_base.den / qMax(1, stream->time_base.num);
        if (stream->duration > 0)
            ts = qMin<int64_t>(ts, stream->duration);
        if (ts <= 0)
            ts = 0;
        m_demuxer.clearInputMarks();
        m_input.setSeeking(true);
        bool exact = false;
        const bool landed = m_demuxer.seek(stream, ts, mode, m_position.load(), &exact);
        m_input.setSeeking(false);
        if (withVideo) {
            m_player->clear();
            m_player->awaitPicture();
            // The slider lands exactly where it was clicked: the pictures and sound between
            // the keyframe and the target are decoded but neither shown nor heard.
            if (landed && (mode == SeekMode::Exact || exact))
                dropUntil = double(ts) * av_q2d(stream->time_base);
            // A seek that replaces one still on its way keeps the ring that one showed.
            if (dropUntil >= 0)
                m_seekBegan = Player::wallSeconds();
        } else {
            m_player->clear(); // sound decoded before the seek is not heard after it
        }
        m_demuxer.dropPackets();
        // The demuxer is not flushed again after the seek (the seek flushed it before it
        // moved): a demuxer that reads to find its landing (MP3) keeps the timestamps it set
        // there and the bytes it read, which a flush turns into times from 0 and a skip of
        // a buffer's worth of the lesson.
        // A read interrupted for this seek left an error mark on the I/O context.
        m_demuxer.clearInputMarks();
    }
    m_picture.seeked(dropUntil);
    m_sound.seeked(target, dropUntil);
    m_input.forgetError();
    if (dropUntil < 0)
        endSeekNotice(); // it lands where the input does
    m_seekPending = false;
    m_seeked = true;
}

void Decoder::drainDecoders()
{
    PacketQueue &sound = m_demuxer.soundPackets();
    PacketQueue &pictures = m_demuxer.picturePackets();
    // The packets read before the end are decoded as the player makes room for their frames.
    while ((!sound.empty() || !pictures.empty()) && !stopping() && !m_seekPending.load()) {
        if (!decodeQueued())
            m_player->waitRoom(kFullQueuePollMs, !pictures.empty(), !sound.empty());
        updatePlayableLimit();
    }
    // The decoders hold the last pictures (reordering) and sound back until told the input ended.
    m_picture.drain(*this);
    m_sound.drain(*this);
    // Whatever a seek was decoding towards, the lesson's end is as far as it gets.
    endSeekNotice();
    m_player->endOfInput();
}

void Decoder::sendCommands()
{
    if (m_sizePending.load() && m_picture.painterPath()) {
        m_sizePending = false;
        m_picture.resize(targetBox());
    }
    const bool tempo = m_tempoPending.exchange(false);
    const bool volume = m_volumePending.exchange(false);
    if (tempo && m_sound.graph().built())
        m_sound.graph().setTempo(m_speed.load());
    if (volume && m_sound.graph().built())
        m_sound.graph().setVolume(m_gain.load());
}

void Decoder::pushFrame(AVFrame *frame)
{
    // While the queue stays full (a paused lesson) the download goes on: what became
    // playable is still reported, so the slider grows and seeks into it are accepted.
    while (!m_player->push(frame, kFullQueuePollMs))
        updatePlayableLimit();
}

void Decoder::reportSecond(int second)
{
    if (second == m_position.load())
        return;
    m_position = second;
    emit Playing(second, m_seeked);
    m_seeked = false;
}

void Decoder::soundAt(int second)
{
    reportSecond(second);
}

void Decoder::pictureAt(double seconds)
{
    // Without sound nothing else reports the position: the pictures do. So they do once the
    // sound has ended (or paused for long) while the pictures go on, and only forwards, so the
    // two never take turns.
    const bool withSound = m_sound.stream() != nullptr;
    const bool soundGone = !withSound || (m_demuxer.soundPackets().empty() && seconds > m_sound.reach() + kSoundGoneSeconds);
    const int second = int(seconds);
    const bool onward = !withSound || m_seeked || second > m_position.load();
    if (soundGone && onward)
        reportSecond(second);
}

void Decoder::inputLoading(double fraction, const QString &text)
{
    emit Loading(fraction, text);
    // The end of a wait closed the ring of a long seek too: it comes back while the seek goes on.
    if (fraction >= 1.0)
        m_seekNoticeShown = false;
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

int Decoder::updatePlayableLimit()
{
    if (!m_opened.load())
        return m_playableLimit.load();
    const qint64 present = m_input.bytesPresent();
    if (present == m_limitBytes)
        return m_playableLimit.load();
    m_limitBytes = present;
    int value = -1;
    if (present >= m_input.expectedLength()) {
        value = m_duration.load();
    } else {
        switch (m_demuxer.reachBelow(present, &value)) {
        case Demuxer::ReachNone:
            return m_playableLimit.load();
        case Demuxer::ReachAll:
            value = m_duration.load();
            break;
        case Demuxer::ReachSome:
            break;
        }
    }
    if (value > m_playableLimit.load()) {
        m_playableLimit = value;
        emit Downloading(value);
    }
    return m_playableLimit.load();
}
