#include "views/mimage.h"

#include <QImage>
#include <QPainter>

#include "core/course.h"

// Qt's own blur, exported by QtWidgets for its graphics effects.
QT_BEGIN_NAMESPACE
Q_DECL_IMPORT void qt_blurImage(QPainter *p, QImage &blurImage, qreal radius, bool quality, bool alphaOnly,
                                int transposed = 0);
QT_END_NAMESPACE

namespace {
constexpr qreal kBlurRadius = 60;
// The backdrop is dimmed so that the sharp picture stands out.
constexpr qreal kBackdropOpacity = 0.8;
} // namespace

MImage::MImage(QWidget *parent)
    : QFrame(parent)
{
}

void MImage::setFolder(const QString &path)
{
    m_folder = QDir(path);
}

void MImage::showImage(const QString &name)
{
    // Names come from course documents: only a plain name stays inside the folder.
    if (!isSafePictureName(name)) {
        hide();
        return;
    }
    m_picture = QPixmap(m_folder.filePath(name));
    showLoaded();
}

void MImage::showPicture(const QImage &image)
{
    m_picture = QPixmap::fromImage(image);
    showLoaded();
}

void MImage::showLoaded()
{
    if (m_picture.width() == 0) {
        hide();
        return;
    }
    m_backdrop = QPixmap(m_picture.size());
    m_backdrop.fill(Qt::transparent); // a picture with transparency must not show stale memory
    QPainter p(&m_backdrop);
    QImage image = m_picture.toImage();
    qt_blurImage(&p, image, kBlurRadius, false, false);
    p.end();
    show();
}

QRect MImage::backdropRect(QSize view)
{
    const int w = view.width();
    const int h = view.height();
    const int e = qMax(w, h);
    const int m = e / 60;
    return QRect((w - e) / 2 - m, (h - e) / 2, e + m, e + 2 * m);
}

QRect MImage::pictureRect(QSize view)
{
    const int w = view.width();
    const int h = view.height();
    const int g = qMin(w, h);
    const int s = g - g / 3;
    return QRect((w - s) / 2, (h - s) / 2, s, s);
}

void MImage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::TextAntialiasing, false);
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.setOpacity(kBackdropOpacity);
    p.drawPixmap(backdropRect(size()), m_backdrop, m_backdrop.rect());
    p.setOpacity(1);
    p.drawPixmap(pictureRect(size()), m_picture, m_picture.rect());
}
