#pragma once
#include <QTextBrowser>
#include <QTextCharFormat>
#include <QVector>

// A course's text page: rich text right to left on white, pictures never wider than the view.
class MText : public QTextBrowser
{
    Q_OBJECT
public:
    explicit MText(QWidget *parent = nullptr);

    // Shows the page's rich text (pictures resolve through the document's resources).
    void showText(const QString &html);
    // The course's picture folder: the only place pictures of a page are read from, and only
    // by a plain file name directly inside it. Without one no picture is read.
    void setPictureFolder(const QString &folder);
    QString pictureFolder() const { return m_pictureFolder; }

    // Width every picture is drawn at, in document order (for tests and layout checks).
    QVector<int> pictureWidths() const;

    // Cached natural width of a picture, in its image format.
    static constexpr int kNaturalWidth = QTextFormat::UserProperty;

protected:
    void resizeEvent(QResizeEvent *e) override;
    QVariant loadResource(int type, const QUrl &name) override;

private:
    struct Picture
    {
        int position;
        int length;
        QTextImageFormat format;
    };
    void fitPictures();

    QVector<Picture> m_pictures;
    QString m_pictureFolder; // absolute and clean, or empty
};
