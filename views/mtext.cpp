#include "views/mtext.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QResizeEvent>
#include <QScroller>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextFrame>
#include <QTextOption>
#include <QUrl>

#include "core/course.h"
#include "platform/platform.h"
#include "views/overlay.h"

namespace {
// Room kept beside a picture: the document margin on both sides plus the scroll bar.
constexpr int kSideRoom = 24;
constexpr int kDocumentMargin = 10;

// A resource arrives as an image, a pixmap or, read from a file, as the file's bytes.
int naturalWidth(const QVariant &resource)
{
    switch (resource.userType()) {
    case QMetaType::QImage:
        return resource.value<QImage>().width();
    case QMetaType::QPixmap:
        return resource.value<QPixmap>().width();
    case QMetaType::QByteArray:
        return QImage::fromData(resource.toByteArray()).width();
    default:
        return 0;
    }
}
} // namespace

MText::MText(QWidget *parent)
    : QTextBrowser(parent)
{
    setFrameShape(QFrame::NoFrame);
    setLayoutDirection(Qt::RightToLeft);
    // Links go through the platform layer, which hands only web addresses to the browser;
    // anything else (file:, custom schemes) is dropped and the page stays. Links to the
    // page's own anchors scroll.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl &url) {
        // A link to a place in the page itself ("#part2") scrolls there.
        if (url.scheme().isEmpty() && url.host().isEmpty() && url.path().isEmpty() && url.hasFragment())
            scrollToAnchor(url.fragment());
        else
            Platform::openWebUrl(url);
    });
    setStyleSheet(QStringLiteral("QTextBrowser {background: #FFF; color: #000}QTextBrowser:focus {border: 0;}"));
    setContextMenuPolicy(Qt::NoContextMenu);
    QScroller::grabGesture(viewport(), QScroller::LeftMouseButtonGesture);
}

void MText::showText(const QString &html)
{
    m_pictures.clear();
    setHtml(html);
    document()->setDocumentMargin(kDocumentMargin);
    // The first lines start below the header bar that floats over the page's top.
    QTextFrameFormat root = document()->rootFrame()->frameFormat();
    root.setTopMargin(kHeaderClearance);
    document()->rootFrame()->setFrameFormat(root);
    // Paragraphs without letters of their own (a lone picture) follow the page, right to left.
    QTextOption option = document()->defaultTextOption();
    option.setTextDirection(Qt::RightToLeft);
    document()->setDefaultTextOption(option);
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.isValid() && fragment.charFormat().isImageFormat())
                m_pictures.append({fragment.position(), fragment.length(), fragment.charFormat().toImageFormat()});
        }
    }
    show();
    fitPictures();
}

void MText::setPictureFolder(const QString &folder)
{
    m_pictureFolder = folder.isEmpty() ? QString() : QDir::cleanPath(QDir(folder).absolutePath());
}

QVariant MText::loadResource(int type, const QUrl &name)
{
    // Pages bring no style sheets of their own: an "@import" names a file of this machine (or
    // a pipe that would block the window). A non-empty answer keeps the document from reading it.
    if (type != QTextDocument::ImageResource)
        return QVariant(QStringLiteral(" "));
    // Pictures given inline are no file of this machine.
    if (name.scheme() == QLatin1String("data"))
        return QVariant();
    // Bodies reach their pictures as the data folder + "/" + name (the "/img" of the course
    // document); anything else (another folder, "..", an absolute path of the user's own,
    // another scheme) is a page reaching for a local file. An empty answer would make the
    // document read the file itself, so a refused picture is answered with a blank one.
    static const QImage kRefused = [] {
        QImage blank(1, 1, QImage::Format_ARGB32);
        blank.fill(Qt::transparent);
        return blank;
    }();
    QString path;
    if (name.isLocalFile())
        path = name.toLocalFile();
    else if (name.scheme().isEmpty())
        path = name.path();
    else if (name.scheme().size() == 1) // a drive letter read as a scheme: "C:/..."
        path = name.toString(QUrl::PrettyDecoded);
    else
        return kRefused;
#ifdef Q_OS_WIN
    constexpr Qt::CaseSensitivity kCase = Qt::CaseInsensitive;
#else
    constexpr Qt::CaseSensitivity kCase = Qt::CaseSensitive;
#endif
    const QString prefix = m_pictureFolder + QLatin1Char('/');
    if (m_pictureFolder.isEmpty() || !path.startsWith(prefix, kCase) || !isSafePictureName(path.mid(prefix.size())))
        return kRefused;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return kRefused;
    return file.readAll();
}

void MText::fitPictures()
{
    const int available = width() - kSideRoom;
    QTextCursor cursor(document());
    for (Picture &picture : m_pictures) {
        QTextImageFormat &format = picture.format;
        int natural = format.intProperty(kNaturalWidth);
        if (natural == 0) {
            natural = naturalWidth(document()->resource(QTextDocument::ImageResource, QUrl(format.name())));
            format.setProperty(kNaturalWidth, natural);
        }
        if (natural <= 0)
            continue; // unresolved: left as the document draws it rather than squeezed to nothing
        format.setQuality(100);
        format.setWidth(qMin(available, natural));
        cursor.setPosition(picture.position);
        cursor.setPosition(picture.position + picture.length, QTextCursor::KeepAnchor);
        cursor.setCharFormat(format);
    }
}

QVector<int> MText::pictureWidths() const
{
    QVector<int> widths;
    for (const Picture &picture : m_pictures) {
        QTextCursor cursor(document());
        cursor.setPosition(picture.position + 1);
        widths.append(int(cursor.charFormat().toImageFormat().width()));
    }
    return widths;
}

void MText::resizeEvent(QResizeEvent *e)
{
    fitPictures();
    QTextBrowser::resizeEvent(e);
}
