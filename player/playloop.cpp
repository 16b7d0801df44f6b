// The play job's loop: packets are read into their streams' queues and decoded as the player
// has room for their frames; seeks and filter commands are taken at the top of every round,
// what was read plays out before the input waits for more, and the playable limit grows with
// the download.
#include "core/config.h"
#include "player/engine.h"
#include "player/playback.h"
#include "player/ffmpeg.h"
#include "player/player.h"

#include <memory>

namespace {
// Poll period of the wait for the player to empty its queue before buffering.
constexpr int kQueuePollMs = 10;
// Poll period of a push into a full queue, which also paces the playable limit's updates.
constexpr int kFullQueuePollMs = 250;
// A file whose packets end this much before its stated duration is cut short (the last
// packets' own durations cover rounding and the encoder's priming).
constexpr double kShortEndSeconds = 1.0;

struct PacketFree
{
    void operator()(AVPacket *packet) const { av_packet_free(&packet); }
};
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;
} // namespace

void Playback::demuxLoop()
{
    PacketQueue &sound = m_demuxer.soundPackets();
    PacketQueue &pictures = m_demuxer.picturePackets();
    while (!stopping()) {
        if (m_controls->seekPending.load())
            performSeek();
        sendCommands();
        updatePlayableLimit();
        decodeQueued();
        if (stopping() || m_controls->seekPending.load())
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
            inputHolds(true);
            playOut();
            m_input.waitTopUp(); // which lets the hold go
        }
        if (r >= 0)
            continue;
        // A read cut short by a pending seek may surface as end of file: the seek comes first.
        if (r == AVERROR(EAGAIN) || m_controls->seekPending.load())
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

bool Playback::inputUnplayed()
{
    return leftToPlay(m_player->queued());
}

bool Playback::leftToPlay(int frames)
{
    return (frames > 0 || !m_demuxer.soundPackets().empty() || !m_demuxer.picturePackets().empty()) && !heldForBytes()
           && m_player->isRunning() && !stopping() && !m_controls->seekPending.load();
}

bool Playback::inputPresenting()
{
    return m_player->queued() > 0 && !heldForBytes() && m_player->isRunning();
}

void Playback::inputHolds(bool on)
{
    // Sound read ahead of its pictures (they lie further on in the file) would otherwise play
    // on into the wait and leave them late; where no more bytes come, it just plays out.
    m_player->setInputWaits(on && m_picture.isOpen() && !m_input.complete());
}

bool Playback::heldForBytes()
{
    return m_player->heldForInput() && m_demuxer.picturePackets().empty();
}

void Playback::playOut()
{
    // The packets still queued are decoded as the player takes their frames. At the end of a
    // whole file no wait for bytes follows: once the player has taken every frame, what it
    // holds for its time (the next pictures, the sound in the device) covers the reading of
    // the last bytes. Waiting for it to be shown too would let the sound run dry there (the
    // file's last sound lies in those bytes) and the pictures stall behind the clock.
    const bool whole = m_input.complete();
    while (leftToPlay(whole ? m_player->untaken() : m_player->queued())) {
        updatePlayableLimit();
        if (!decodeQueued())
            QThread::msleep(kQueuePollMs);
    }
}

bool Playback::wantPackets()
{
    if (m_demuxer.full())
        return false;
    return (m_sound.isOpen() && m_demuxer.soundPackets().empty() && m_player->hasRoom(false))
           || (m_picture.isOpen() && m_demuxer.picturePackets().empty() && m_player->hasRoom(true));
}

bool Playback::decodeQueued()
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
        if (stopping() || m_controls->seekPending.load())
            return any || did;
        if (!pictures.empty() && m_player->hasRoom(true)) {
            const PacketPtr packet(pictures.take());
            m_picture.decode(packet.get(), *this);
            did = true;
        }
        if (!did || stopping() || m_controls->seekPending.load())
            return any || did;
        any = true;
    }
}

void Playback::performSeek()
{
    const bool withVideo = m_picture.isOpen();
    AVStream *stream = withVideo ? m_demuxer.pictureStream() : m_demuxer.soundStream();
    const SeekMode mode = m_controls->seekMode.load();
    const int target = m_controls->seekTarget.load();
    double dropUntil = -1;
    if (stream) {
        m_input.setSeeking(true);
        bool exact = false;
        double landing = 0;
        const bool landed = m_demuxer.seekTo(stream, target, mode, m_position.second(), &exact, &landing);
        m_input.setSeeking(false);
        m_player->clear(); // what was decoded before the seek is neither shown nor heard after it
        if (withVideo) {
            m_player->awaitPicture();
            // The slider lands exactly where it was clicked: the pictures and sound between
            // the keyframe and the target are decoded but neither shown nor heard.
            if (landed && (mode == SeekMode::Exact || exact))
                dropUntil = landing;
            // A seek that replaces one still on its way keeps the ring that one showed.
            if (dropUntil >= 0)
                m_seekRing.began(m_player->now());
        }
    }
    m_picture.seeked(dropUntil);
    m_sound.seeked(target, dropUntil);
    m_input.forgetError();
    if (dropUntil < 0)
        m_seekRing.end(); // it lands where the input does
    m_controls->seekPending = false;
    m_position.seeked();
}

void Playback::drainDecoders()
{
    PacketQueue &sound = m_demuxer.soundPackets();
    PacketQueue &pictures = m_demuxer.picturePackets();
    // The packets read before the end are decoded as the player makes room for their frames.
    while ((!sound.empty() || !pictures.empty()) && !stopping() && !m_controls->seekPending.load()) {
        if (!decodeQueued())
            m_player->waitRoom(kFullQueuePollMs, !pictures.empty(), !sound.empty());
        updatePlayableLimit();
    }
    // The decoders hold the last pictures (reordering) and sound back until told the input ended.
    m_picture.drain(*this);
    m_sound.drain(*this);
    // Whatever a seek was decoding towards, the lesson's end is as far as it gets.
    m_seekRing.end();
    m_player->endOfInput();
}

void Playback::sendCommands()
{
    if (m_controls->sizePending.load() && m_picture.painterPath()) {
        m_controls->sizePending = false;
        m_picture.resize(m_controls->targetBox());
    }
    const bool tempo = m_controls->tempoPending.exchange(false);
    const bool volume = m_controls->volumePending.exchange(false);
    if (tempo && m_sound.graph().built())
        m_sound.graph().setTempo(m_controls->speed.load());
    if (volume && m_sound.graph().built())
        m_sound.graph().setVolume(m_controls->gain.load());
}

void Playback::pushFrame(AVFrame *frame)
{
    // From the first picture on (the first sound, without pictures) the reads buffer ahead.
    if (frame->width > 0 || !m_picture.isOpen())
        m_input.setFirstOut();
    // While the queue stays full (a paused lesson) the download goes on: what became
    // playable is still reported, so the slider grows and seeks into it are accepted.
    while (!m_player->push(frame, kFullQueuePollMs))
        updatePlayableLimit();
}

void Playback::pictureAt(double seconds)
{
    m_position.pictureAt(seconds, m_sound.stream() != nullptr, !m_demuxer.soundPackets().empty(), m_sound.reach());
}

void Playback::inputLoading(double fraction, const QString &text)
{
    emit m_decoder->Loading(fraction, text);
    // The end of a wait closed the ring of a long seek too: it comes back while the seek goes on.
    if (fraction >= 1.0)
        m_seekRing.forget();
}

void Playback::seekProgressed()
{
    m_seekRing.progressed(m_player->now(), m_controls->seekNoticeMs.load());
}
