/*
 * Draws an icon from SVG text held in memory. pixmap() delegates to paint(), which parses the text
 * anew for every drawing.
 */
#include "chrome/svgiconengine.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

SVGIconEngine::SVGIconEngine(const QByteArray &svg)
    : m_svg(svg)
{
}

void SVGIconEngine::paint(QPainter *painter, const QRect &rect, QIcon::Mode, QIcon::State)
{
    QSvgRenderer renderer(m_svg);
    renderer.render(painter, QRectF(rect));
}

QPixmap SVGIconEngine::pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state)
{
    QImage image(size, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels; zero makes them transparent wherever the SVG draws
    // nothing.
    image.fill(0);
    QPixmap pixmap = QPixmap::fromImage(image, Qt::NoFormatConversion);
    QPainter painter(&pixmap);
    paint(&painter, QRect(0, 0, size.width(), size.height()), mode, state);
    return pixmap;
}

QIconEngine *SVGIconEngine::clone() const
{
    return new SVGIconEngine(m_svg);
}
