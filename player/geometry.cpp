/*
 * Turns a stream's decoded size, pixel shape and display matrix into the size its pictures are
 * shown at. The geometry is gathered once from the opened stream and codec; the display size is
 * derived from it on request, and fitting scales that shape into a box. Nothing here keeps state
 * between calls.
 */
#include "player/geometry.h"

#include "player/ffmpeg.h"

extern "C" {
#include <libavutil/display.h>
}

#include <cmath>

PictureGeometry PictureGeometry::of(AVFormatContext *format, AVStream *stream, const AVCodecContext *codec)
{
    PictureGeometry g;
    g.width = codec->width;
    g.height = codec->height;
    const AVRational sar = av_guess_sample_aspect_ratio(format, stream, nullptr);
    // An unknown aspect comes back as 0/1; the default 1:1 then stays, which also keeps display()
    // from dividing by zero.
    if (sar.num > 0 && sar.den > 0) {
        g.sarNum = sar.num;
        g.sarDen = sar.den;
    }
    g.rotation = rotationOf(reinterpret_cast<const qint32 *>(av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr)));
    return g;
}

int PictureGeometry::rotationOf(const qint32 *matrix)
{
    if (!matrix)
        return 0;
    // FFmpeg gives the counter-clockwise angle; the turn to apply is its opposite.
    const double angle = av_display_rotation_get(reinterpret_cast<const int32_t *>(matrix));
    if (std::isnan(angle))
        return 0;
    double turn = std::fmod(-std::round(angle), 360.0);
    if (turn < 0)
        turn += 360.0;
    const int quarter = int(std::lround(turn / 90.0)) % 4;
    // One degree of slack: 89 still counts as 90, while 45 gives 0.
    if (std::fabs(turn - quarter * 90.0) > 1.0 && std::fabs(turn - 360.0) > 1.0)
        return 0;
    return quarter * 90;
}

int PictureGeometry::rotationOf(const AVFrame *frame)
{
    const AVFrameSideData *side = av_frame_get_side_data(frame, AV_FRAME_DATA_DISPLAYMATRIX);
    return side && side->size >= 9 * 4 ? rotationOf(reinterpret_cast<const qint32 *>(side->data)) : 0;
}

QSize PictureGeometry::display() const
{
    if (width <= 0 || height <= 0)
        return QSize();
    // Pixel shape applies to the stored width, so it comes before the swap: 720x576 at 64:45
    // becomes 1024x576, or 576x1024 after a quarter turn.
    const int w = qMax(1, int(std::lround(double(width) * sarNum / sarDen)));
    return quarterTurn() ? QSize(height, w) : QSize(w, height);
}

QSize PictureGeometry::fit(QSize box) const
{
    return box.isEmpty() ? display() : fit(box, display());
}

QSize PictureGeometry::fit(QSize box, QSize shape)
{
    if (shape.isEmpty() || box.isEmpty())
        return box;
    const int W = box.width(), H = box.height();
    const double vw = shape.width(), vh = shape.height();
    const int fw = int(std::lround(H * vw / vh));
    const int fh = int(std::lround(W * vh / vw));
    // Full width would overflow the height, so height decides: 1920x1080 in 1000x500 needs 563
    // lines, giving 889x500.
    if (H < fh)
        return QSize(qMax(1, fw), H);
    return QSize(W, qMax(1, fh));
}
