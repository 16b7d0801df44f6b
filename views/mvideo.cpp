#include "views/mvideo.h"

#include <QImage>
#include <QPainter>

extern "C" {
#include <libavutil/frame.h>
}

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
        const QImage image(m_frame->data[0], m_frame->width, m_frame->height, m_frame->linesize[0], QImage::Format_RGB32);
        p.drawImage(m_target, image, image.rect());
    } else {
        p.fillRect(m_target, Qt::black);
    }
}
