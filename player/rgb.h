#pragma once

#include <QtGlobal>

#include <vector>

struct AVFrame;
struct SwsContext;

// Converts painter-path pictures (8-bit planar YUV, already at their final size) to 32-bit RGB
// as they are drawn. Pictures stay in YUV until then, less than half the memory of RGB, and
// the surface converts straight into the memory the window is shown from, so no RGB copy of
// a picture is kept anywhere. A conversion at the same size takes the converter's fast path.
//
// Exactly the picture's pixels are written: the converter's fast path writes whole groups of
// sixteen pixels and its plain path pairs of rows, which in a window's memory would land on
// whatever lies to the picture's right or below it (another widget, or past the window's last
// row). The last columns, and an odd last row, are converted on the side.
// Used by one thread at a time.
class RgbConverter
{
public:
    RgbConverter() = default;
    ~RgbConverter();
    RgbConverter(const RgbConverter &) = delete;
    RgbConverter &operator=(const RgbConverter &) = delete;

    // Converts rows [top, bottom) of frame to dst, bottom - top rows of frame->width pixels,
    // stride bytes apart. top must be even: the converter pairs rows from the top of the
    // picture (4:2:2 pictures take the chroma of the pair's first row), and a part converted
    // alone must look as it does in the whole. Returns false when the frame's format cannot be
    // converted or the converter could not be set up.
    bool convert(const AVFrame *frame, int top, int bottom, uchar *dst, qsizetype stride);

    // Whether the frame's samples use the full 0-255 range (JPEG formats, or flagged so).
    static bool fullRange(const AVFrame *frame);

private:
    // Converts an even number of rows: the converter's plain path works on pairs of rows.
    bool convertPairs(const AVFrame *frame, int top, int rows, uchar *dst, qsizetype stride);
    // Converts the single row y, through a two-row copy of it.
    bool convertRow(const AVFrame *frame, int y, uchar *dst);
    bool run(SwsContext *&sws, const AVFrame *frame, int left, int width, int top, int rows, uchar *dst, int stride);

    SwsContext *m_body = nullptr; // the columns in whole groups, written in place
    SwsContext *m_tail = nullptr; // the rest, converted into m_tailRows
    std::vector<uchar> m_tailRows;
    AVFrame *m_pair = nullptr; // a row of a picture, twice
    std::vector<uchar> m_pairRgb; // the two rows converted
};
