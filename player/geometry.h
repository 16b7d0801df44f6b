#pragma once
#include <QSize>

struct AVFormatContext;
struct AVStream;
struct AVCodecContext;
struct AVFrame;

// How a lesson's pictures are meant to be seen: the decoded size, the turn the stream's display
// matrix asks for (phone recordings store their pictures sideways) and the shape of the pixels
// (anamorphic video stores wide pictures narrow).
struct PictureGeometry
{
    int width = 0, height = 0; // decoded
    int rotation = 0;          // clockwise turn for display: 0, 90, 180 or 270 degrees
    int sarNum = 1, sarDen = 1; // sample (pixel) aspect, width : height

    static PictureGeometry of(AVFormatContext *format, AVStream *stream, const AVCodecContext *codec);
    // The clockwise turn a display matrix (9 values, as FFmpeg keeps it) asks for, in quarter
    // turns; other angles are not supported and give 0.
    static int rotationOf(const qint32 *matrix);
    // The turn a frame carries in its side data (the GPU path hands it on so), else 0.
    static int rotationOf(const AVFrame *frame);

    // The picture as seen: square pixels, turned. Empty without a picture.
    QSize display() const;
    bool quarterTurn() const { return rotation == 90 || rotation == 270; }
    // The largest size of the picture's shape inside box (halves rounded away from zero);
    // the display size when box is empty.
    QSize fit(QSize box) const;
    // The same rule for any shape: the main area places the surface with it too.
    static QSize fit(QSize box, QSize shape);
};
