#pragma once
#include <QDir>
#include <QFrame>
#include <QPixmap>
#include <QRect>

// A still picture in a centred square over a blurred, enlarged copy of itself.
class MImage : public QFrame
{
    Q_OBJECT
public:
    explicit MImage(QWidget *parent = nullptr);

    void setFolder(const QString &path);
    // Loads name from the folder and shows it; an empty name, a name that is no plain file
    // name (a path, "..") or an unreadable file hides the view.
    void showImage(const QString &name);
    // Shows a picture already in memory (a lesson's own cover); a null one hides the view.
    void showPicture(const QImage &image);

    // Where the backdrop and the picture are drawn in a view of the given size.
    static QRect backdropRect(QSize view);
    static QRect pictureRect(QSize view);

    const QPixmap &picture() const { return m_picture; }
    const QPixmap &backdrop() const { return m_backdrop; }

protected:
    void paintEvent(QPaintEvent *e) override;

private:
    // Shows m_picture over its blurred copy, or hides the view when there is none.
    void showLoaded();

    QDir m_folder;
    QPixmap m_picture;
    QPixmap m_backdrop;
};
