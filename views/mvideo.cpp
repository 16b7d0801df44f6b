#include "views/mvideo.h"

#include "player/rgb.h"

#include <QImage>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>

#include <cmath>

extern "C" {
#include <libavutil/frame.h>
}

namespace {
// Pictures within this many pixels of the surface's size are drawn unscaled.
constexpr int kUnscaledSlack = 2;
// Rows of a picture converted at a time when it is not converted in place (an even number).
constexpr int kBandRows = 32;

bool isRgb32(QImage::Format format)
{
    // All four bytes per pixel, blue first in memory as the converter writes them; the
    // converter sets alpha to opaque, which is the same value premultiplied.
    return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32 || format == QImage::Format_ARGB32_Premultiplied;
}
} // namespace

MVideoC::MVideoC(QWidget *mainArea)
    : QWidget(mainArea)
    , m_rgb(std::make_unique<RgbConverter>())
{
    lower(); // the bars stay above the picture
    setAutoFillBackground(false);
    // Every paint covers the whole surface (the picture or black): nothing under it is drawn.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

MVideoC::~MVideoC()
{
    av_frame_free(&m_frame);
}

void MVideoC::setGeometry(QPoint position, QSize size)
{
    move(position);
    resize(size);
    m_target = QRect(0, 0, size.width(), size.height());
}

void MVideoC::setShown(bool visible)
{
    setVisible(visible);
    paint(nullptr);
}

void MVideoC::paint(AVFrame *frame)
{
    av_frame_free(&m_frame);
    m_frame = frame;
    update();
}

bool MVideoC::convertInPlace(QPainter &p, const QRegion &region, const QRectF &place)
{
    // Only pixels this paint owns may be written: the region being painted must hold the
    // whole picture (a partial paint has widgets above it that are not painted again).
    if (!QRegion(place.toAlignedRect()).subtracted(region).isEmpty())
        return false;
    QPaintEngine *engine = p.paintEngine();
    QPaintDevice *device = engine ? engine->paintDevice() : nullptr;
    if (!device || device->devType() != QInternal::Image)
        return false;
    const auto *image = static_cast<const QImage *>(device);
    if (!isRgb32(image->format()))
        return false;
    const QTransform t = p.deviceTransform();
    if (t.type() > QTransform::TxScale || !qFuzzyCompare(t.m11(), t.m22()))
        return false;
    const QRectF mapped = t.mapRect(place);
    const QPoint origin(qRound(mapped.x()), qRound(mapped.y()));
    const QRect onDevice(origin, QSize(m_frame->width, m_frame->height));
    if (std::fabs(mapped.width() - onDevice.width()) > 0.5 || std::fabs(mapped.height() - onDevice.height()) > 0.5
        || !image->rect().contains(onDevice))
        return false;
    // The very memory the painter draws into (bits() could detach and write elsewhere).
    auto *pixels = const_cast<uchar *>(image->constBits());
    const qsizetype stride = image->bytesPerLine();
    return m_rgb->convert(m_frame, 0, m_frame->height, pixels + origin.y() * stride + qsizetype(origin.x()) * 4, stride);
}

void MVideoC::convertRows(QPainter &p, const QRegion &region, const QRectF &place)
{
    const QRect bounds = region.boundingRect() & place.toAlignedRect();
    if (bounds.isEmpty())
        return;
    const double scaleY = m_frame->height / place.height();
    // Pairs of rows from the top, as in the whole picture (RgbConverter::convert).
    const int first = qBound(0, int(std::floor((bounds.top() - place.top()) * scaleY)), m_frame->height - 1) & ~1;
    const int below = int(std::ceil((bounds.bottom() + 1 - place.top()) * scaleY));
    const int last = qBound(first + 1, (below + 1) & ~1, m_frame->height);
    // A band at a time: a paint of the whole area (one that is not in place) costs no whole
    // picture in RGB, and bands outside the region are not converted at all.
    QImage band(m_frame->width, qMin(kBandRows, last - first), QImage::Format_RGB32);
    for (int top = first; top < last; top += kBandRows) {
        const int bottom = qMin(last, top + kBandRows);
        const QRectF target(place.left(), place.top() + top / scaleY, place.width(), (bottom - top) / scaleY);
        if (!region.intersects(target.toAlignedRect()))
            continue;
        if (band.isNull() || !m_rgb->convert(m_frame, top, bottom, band.bits(), band.bytesPerLine())) {
            p.fillRect(target, Qt::black);
            continue;
        }
        p.drawImage(target, band, QRect(0, 0, band.width(), bottom - top));
    }
}

void MVideoC::paintEvent(QPaintEvent *e)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::TextAntialiasing, false);
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    if (!m_frame || !m_frame->data[0] || m_frame->width <= 0 || m_frame->height <= 0) {
        p.fillRect(m_target, Qt::black);
        return;
    }
    const bool rgb = m_frame->format == AV_PIX_FMT_RGB32;
    const qreal ratio = devicePixelRatioF();
    const QSize device = (QSizeF(m_target.size()) * ratio).toSize();
    if (qAbs(m_frame->width - device.width()) > kUnscaledSlack || qAbs(m_frame->height - device.height()) > kUnscaledSlack) {
        // A picture of the size before a resize, stretched over the area until the next one.
        if (rgb) {
            const QImage image(m_frame->data[0], m_frame->width, m_frame->height, m_frame->linesize[0], QImage::Format_RGB32);
            p.drawImage(m_target, image, image.rect());
        } else {
            convertRows(p, e->region(), m_target);
        }
        return;
    }
    // The engine scaled it to this area already (rounded to even sizes): copied as it is,
    // centred on whole device pixels, with the lines left over in black. Scaling a picture by
    // a pixel here would cost a full pass of the painter's own scaler.
    const QPointF corner((device.width() - m_frame->width) / 2, (device.height() - m_frame->height) / 2);
    const QRectF place(QPointF(m_target.topLeft()) + corner / ratio, QSizeF(m_frame->width, m_frame->height) / ratio);
    if (qFuzzyCompare(ratio, 1.0)) {
        for (const QRect &r : QRegion(m_target).subtracted(place.toRect()))
            p.fillRect(r, Qt::black);
    } else {
        p.fillRect(m_target, Qt::black); // the picture's edges may cover device pixels only in part
    }
    if (rgb) {
        // Wraps the frame's pixels without a copy; the frame outlives the painter.
        QImage image(m_frame->data[0], m_frame->width, m_frame->height, m_frame->linesize[0], QImage::Format_RGB32);
        image.setDevicePixelRatio(ratio);
        p.drawImage(place.topLeft(), image);
    } else if (!convertInPlace(p, e->region(), place)) {
        convertRows(p, e->region(), place);
    }
}
