#pragma once
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <memory>

struct AVFrame;
class QPainter;
class RgbConverter;

// A video surface in the main area. It owns the last frame it was given.
class MVideo
{
public:
    virtual ~MVideo() = default;
    // Places the surface inside the main area.
    virtual void setGeometry(QPoint position, QSize size) = 0;
    // Shows or hides the surface and drops the current frame.
    virtual void setShown(bool visible) = 0;
    // Takes ownership of frame (may be null) and frees the previous one.
    virtual void paint(AVFrame *frame) = 0;

    // The widget that carries the surface, for tests and stacking.
    virtual QWidget *widget() = 0;

protected:
    AVFrame *m_frame = nullptr; // user-interface thread only
};

// The painter surface: draws pictures the filter graph has already scaled to the area, so the
// draw needs no smoothing. They come in 8-bit planar YUV and are converted to RGB as they are
// drawn, straight into the window's memory when the whole picture is drawn; single-plane
// 32-bit RGB frames are drawn as they are.
class MVideoC : public QWidget, public MVideo
{
    Q_OBJECT
public:
    explicit MVideoC(QWidget *mainArea);
    ~MVideoC() override;

    void setGeometry(QPoint position, QSize size) override;
    void setShown(bool visible) override;
    void paint(AVFrame *frame) override;
    QWidget *widget() override { return this; }

    const AVFrame *frame() const { return m_frame; }
    QRect target() const { return m_target; }

protected:
    void paintEvent(QPaintEvent *e) override;

private:
    // Converts the whole picture into the painter's own image at the picture's place; false
    // when that is not a plain image or the picture would not land there pixel for pixel.
    bool convertInPlace(QPainter &p, const QRegion &region, const QRectF &place);
    // Converts the picture's rows that meet region to a side image, a band at a time, and
    // draws them at place.
    void convertRows(QPainter &p, const QRegion &region, const QRectF &place);

    QRect m_target;
    std::unique_ptr<RgbConverter> m_rgb;
};
