#pragma once
#include <QByteArray>
#include <QSize>

#include <functional>

#include "player/geometry.h"
#include "player/player.h"

struct AVCodecContext;
struct AVFilterContext;
struct AVFilterGraph;
struct AVFrame;
struct AVStream;

// The picture path of a play job: for the painter surface the pictures are turned, scaled to
// the area and left in planar YUV at their final size (the surface converts them as it draws);
// for the GPU surface they stay as decoded, or are converted to the planar YUV its shader takes.
// Engine thread only, like everything it holds.
class PictureGraph
{
public:
    PictureGraph() = default;
    PictureGraph(const PictureGraph &) = delete;
    PictureGraph &operator=(const PictureGraph &) = delete;
    ~PictureGraph() { free(); }

    // Builds "vin" ... "vout" for the open decoder (errors 614-632, 716). size is the painter
    // path's picture size; quality the setting vquality.
    void build(const AVCodecContext *codec, const AVStream *stream, const PictureGeometry &geometry, bool painter,
               QSize size, int quality);
    // Painter path: the scaler's new size ("w" then "h"; errors 702, 703).
    void resize(QSize size);
    // Feeds a decoded picture (error 713) and gives the filtered one, or null when the graph
    // has none for it. The caller owns what it gets.
    AVFrame *filter(AVFrame *frame);
    void free();

    bool built() const { return m_graph != nullptr; }
    bool painter() const { return m_painter; }
    // Whether the GPU surface takes frames of this pixel format as they are.
    static bool gpuTakes(int format);

private:
    // Engine thread only (built, fed and commanded by the play job).
    AVFilterGraph *m_graph = nullptr;
    AVFilterContext *m_in = nullptr;  // "vin"
    AVFilterContext *m_out = nullptr; // "vout"
    bool m_painter = true;            // the graph scales for the painter
};

// The sound path of a play job: tempo (pitch kept), volume, a limiter, and exactly the format
// of the audio output. Engine thread only.
class SoundGraph
{
public:
    SoundGraph() = default;
    SoundGraph(const SoundGraph &) = delete;
    SoundGraph &operator=(const SoundGraph &) = delete;
    ~SoundGraph() { free(); }

    // Builds "ain" ... "aout" for the open decoder (errors 644-659). openOutput chooses the
    // device and format for the decoder's channels and starts the player; it runs between the volume and the format
    // filters, which take its values.
    void build(const AVCodecContext *codec, const AVStream *stream, double speed, double gain,
               const std::function<Player::Output(int channels)> &openOutput);
    // Runtime commands (errors 704, 705).
    void setTempo(double speed);
    void setVolume(double gain);
    // Feeds decoded sound; false when the graph refuses it.
    bool feed(AVFrame *frame);
    // The next filtered frame (the caller owns it), or null.
    AVFrame *take();
    void free();

    bool built() const { return m_graph != nullptr; }
    // The tempo filter's speed (set when the graph is built or commanded).
    double speed() const { return m_speed; }

private:
    // Engine thread only (built, fed and commanded by the play job).
    AVFilterGraph *m_graph = nullptr;
    AVFilterContext *m_in = nullptr;  // "ain"
    AVFilterContext *m_out = nullptr; // "aout"
    double m_speed = 1.0;
};
