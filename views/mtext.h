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

    // Width every picture is drawn at, in document order (for tests and layout checks).
    QVector<int> pictureWidths() const;

    // Cached natural width of a picture, in its image format.
    static constexpr int kNaturalWidth = QTextFormat::UserProperty;

protected:
    void resizeEvent(QResizeEvent *e) override;

private:
    struct Picture
    {
        int position;
        int length;
        QTextImageFormat format;
    };
    void fitPictures();

    QVector<Picture> m_pictures;
};
