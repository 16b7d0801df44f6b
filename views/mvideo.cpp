#include "views/mvideo.h"

#include <QImage>
#include <QPainter>
#include <QRegion>

extern "C" {
#include <libavutil/frame.h>
}

namespace {
// Pictures within this many pixels of the surface's size are drawn unscaled.
constexpr int kUnscaledSlack = 2;
} // namespace

MVideoC::MVideoC(QWidget *mainArea)
    : QWidget(mainArea)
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

void MVideoC::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::TextAntialiasing, false);
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    if (m_frame && m_frame->data[0]) {
        // Wraps the frame's pixels without a copy; the frame outlives the painter.
        QImage image(m_frame->data[0], m_frame->width, m_frame->height, m_frame->linesize[0], QImage::Format_RGB32);
        const qreal ratio = devicePixelRatioF();
        const QSize device = (QSizeF(m_target.size()) * ratio).toSize();
        if (qAbs(image.width() - device.width()) <= kUnscaledSlack && qAbs(image.height() - device.height()) <= kUnscaledSlack) {
            // The engine scaled it to this area already (rounded to even sizes): copied as it
            // is, centred, with the lines left over in black. Scaling a picture by a pixel
            // here would cost a full pass of the painter's own scaler.
            image.setDevicePixelRatio(ratio);
            const QSizeF logical = QSizeF(image.size()) / ratio;
            const QPointF at(m_target.x() + (m_target.width() - logical.width()) / 2,
                             m_target.y() + (m_target.height() - logical.height()) / 2);
            const QRect drawn = QRectF(at, logical).toAlignedRect();
            for (const QRect &r : QRegion(m_target).subtracted(drawn))
                p.fillRect(r, Qt::black);
            p.drawImage(at, image);
        } else {
            p.drawImage(m_target, image, image.rect()); // a picture of the size before a resize
        }
    } else {
        p.fillRect(m_target, Qt::black);
    }
}
