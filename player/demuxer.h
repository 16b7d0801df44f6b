#pragma once
#include <QImage>
#include <QtGlobal>

#include <cstdint>
#include <deque>

#include "player/seekmode.h"

struct AVFormatContext;
struct AVIOContext;
struct AVPacket;
struct AVStream;
class LessonInput;

// Compressed packets of one stream, read and not decoded yet, in reading order.
// Engine thread only.
class PacketQueue
{
public:
    PacketQueue() = default;
    PacketQueue(const PacketQueue &) = delete;
    PacketQueue &operator=(const PacketQueue &) = delete;
    ~PacketQueue() { clear(); }

    void push(AVPacket *packet); // ownership passes
    AVPacket *take();            // the oldest; the caller owns it
    void clear();
    bool empty() const { return m_packets.empty(); }
    qint64 bytes() const { return m_bytes; }

private:
    // Engine thread only.
    std::deque<AVPacket *> m_packets; // owned
    qint64 m_bytes = 0;
};

// The lesson's container: the format context over the custom input, the streams played and
// a packet queue for each. The demuxer reads ahead in compressed packets; the stream decoders
// take them as the player has room. Engine thread only, like everything it holds.
class Demuxer
{
public:
    Demuxer();
    ~Demuxer();
    Demuxer(const Demuxer &) = delete;
    Demuxer &operator=(const Demuxer &) = delete;

    // Opens the input through its callbacks and picks the streams (errors 600-603; the
    // input's own failure is rethrown instead).
    void open(LessonInput *input);
    // The input is closed while its I/O context still exists, then the custom context goes.
    void close();

    AVFormatContext *format() const { return m_format; }
    // The last stream of each kind is the one played (null when there is none); cover art
    // is the first attached picture.
    AVStream *soundStream() const { return m_sound; }
    AVStream *pictureStream() const { return m_picture; }
    AVStream *coverStream() const { return m_cover; }
    // Whole seconds of the stated duration, 0 when unknown.
    int durationSeconds() const;

    // Reads the next packet into its stream's queue (other streams' packets are dropped);
    // gives av_read_frame's result.
    int read();
    // The failed read's packet was marked damaged.
    bool readCorrupt() const;
    PacketQueue &soundPackets() { return m_soundPackets; }
    PacketQueue &picturePackets() { return m_picturePackets; }
    void dropPackets();
    // The most of compressed packets read ahead while a decoder waits for room is reached.
    bool full() const;
    // Whether the input reported its end (a read that failed may mean it).
    bool atEnd() const;
    // Media end of the furthest packet read.
    double readReach() const { return m_readReach; }

    // Seeks stream to the target second (at most its end) as mode asks, and drops the
    // packets read before; position is the second playing now. *target gets the target
    // as a media time; exact says the pictures and sound before it are to be decoded but not
    // presented (the landing lies before it). False when the seek failed.
    bool seekTo(AVStream *stream, int second, SeekMode mode, int position, bool *exact, double *target);

    // How far the bytes below present hold the lesson, by the index of the sound (else of the
    // pictures): up to *second, nowhere yet (no entry lies below them, or there is no index),
    // or all of it (the walk passed the index's end).
    enum Reach { ReachNone, ReachSome, ReachAll };
    Reach reachBelow(qint64 present, int *second);
    // The lesson's cover picture, decoded like the lesson itself; null without one.
    QImage cover() const;

private:
    bool seek(AVStream *stream, int64_t ts, SeekMode mode, int position, bool *exact);
    // A read cut short for a seek left an error mark on the I/O context, which FFmpeg answers
    // every later read with until it is cleared.
    void clearInputMarks();

    // Engine thread only (the demuxer's reads run there too, inside its calls).
    AVFormatContext *m_format = nullptr;
    AVIOContext *m_io = nullptr;
    AVStream *m_sound = nullptr;
    AVStream *m_picture = nullptr;
    AVStream *m_cover = nullptr;
    AVPacket *m_packet = nullptr; // allocated once, reused
    PacketQueue m_soundPackets;
    PacketQueue m_picturePackets;
    double m_readReach = 0;
    int m_indexCursor = 0; // where the last walk of the index ended
};
