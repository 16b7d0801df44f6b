#pragma once
#include <QSize>

#include <functional>

#include "player/geometry.h"
#include "player/graphs.h"
#include "player/sync.h"

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;
class Player;

// What a stream decoder needs of the play job it decodes for. Engine thread only.
class StreamHost
{
public:
    // Hands a filtered frame to the player (ownership passes); waits while its kind has no room.
    virtual void pushFrame(AVFrame *frame) = 0;
    // The media second the sound being decoded has reached.
    virtual void soundAt(int second) = 0;
    // The media time of a picture about to be shown: it tells the position where no sound does.
    virtual void pictureAt(double seconds) = 0;
    // An exact seek is still decoding towards its target, or has reached it.
    virtual void seekProgressed() = 0;
    virtual void seekLanded() = 0;
    // A stop or a seek came: what is being drained is given up.
    virtual bool interrupted() const = 0;
    // The playback speed the user set (pictures are dropped by it).
    virtual double speed() const = 0;
    virtual Player &player() = 0;

protected:
    ~StreamHost() = default;
};

// The sound stream's decoder and its graph. Opened per play job; the decoded frame is
// allocated once. Engine thread only, like everything it holds.
class SoundDecoder
{
public:
    SoundDecoder();
    ~SoundDecoder();
    SoundDecoder(const SoundDecoder &) = delete;
    SoundDecoder &operator=(const SoundDecoder &) = delete;

    // Opens the decoder (errors 640-643) and its graph (644-659; openOutput starts the player).
    void open(AVStream *stream, double speed, double gain, const std::function<Player::Output(int channels)> &openOutput);
    void close();
    // A new play job: no times, no reach, no exact seek.
    void reset();
    bool isOpen() const { return m_codec != nullptr; }
    // The stream played, once open was called (null before, or without sound).
    const AVStream *stream() const { return m_stream; }
    SoundGraph &graph() { return m_graph; }

    void decode(const AVPacket *packet, StreamHost &host);
    // At the end of the input: the sound the decoder still holds.
    void drain(StreamHost &host);
    // After a seek towards target: sound before dropUntil (negative: none) is not heard.
    void seeked(double target, double dropUntil);
    // Media end of the latest sound packet decoded (from the seek target after a seek).
    double reach() const { return m_reach; }

private:
    void renew();
    void take(const AVPacket *packet, StreamHost &host);
    void filter(StreamHost &host);

    // Engine thread only.
    AVStream *m_stream = nullptr;
    AVCodecContext *m_codec = nullptr;
    AVFrame *m_frame = nullptr; // allocated once, reused
    int m_tbNum = 0, m_tbDen = 1;
    SoundGraph m_graph;
    SoundTimes m_times;
    // After an exact seek: sound before this second is decoded, not handed on.
    double m_dropUntil = -1;
    double m_reach = 0;
};

// The picture stream's decoder and its graph. Opened per play job; the decoded frame is
// allocated once. Engine thread only, like everything it holds.
class PictureDecoder
{
public:
    PictureDecoder();
    ~PictureDecoder();
    PictureDecoder(const PictureDecoder &) = delete;
    PictureDecoder &operator=(const PictureDecoder &) = delete;

    // Finds and sets up the decoder (errors 610-612); geometry() is known after it.
    void prepare(AVFormatContext *format, AVStream *stream);
    // Opens it (613) and builds its graph; box is the area painter-path pictures fit in.
    void open(bool painter, QSize box, int quality);
    void close();
    void reset();
    bool isOpen() const { return m_codec != nullptr; }
    const AVStream *stream() const { return m_stream; }
    const PictureGeometry &geometry() const { return m_geometry; }
    // Whether the graph scales for the painter (else it hands the planes to the GPU surface).
    bool painterPath() const { return m_graph.built() && m_graph.painter(); }
    // Painter path: the graph's scaler follows the area (errors 702, 703).
    void resize(QSize box);
    // The size painter-path pictures are scaled to: box's, with the picture's shape, even.
    QSize pictureSize(QSize box) const;
    static QSize evenSize(QSize size);

    void decode(const AVPacket *packet, StreamHost &host);
    void drain(StreamHost &host);
    // After a seek: pictures before dropUntil (negative: none) are decoded, not shown.
    void seeked(double dropUntil);
    // An exact seek is on its way to its target.
    bool seeking() const { return m_dropUntil >= 0; }

private:
    void filter(StreamHost &host);
    bool tooLate(const AVFrame *frame, Player &player) const;
    static void nameColours(AVFrame *frame);
    // Hands the picture's turn on to the surface where the graph did not turn it.
    void markTurn(AVFrame *frame) const;

    // Engine thread only.
    AVStream *m_stream = nullptr;
    AVCodecContext *m_codec = nullptr;
    AVFrame *m_frame = nullptr; // allocated once, reused
    int m_tbNum = 0, m_tbDen = 1;
    // How the lesson's pictures are meant to be seen; set when the stream is prepared.
    PictureGeometry m_geometry;
    PictureGraph m_graph;
    // Pictures decoded since the start or the last seek.
    double m_counter = 0;
    double m_dropUntil = -1;
};
