// Renders the main window in the states a student meets and saves each as a PNG, so the
// chrome, the pages and the Persian texts can be looked at without playing a lesson.
// Usage: vlshots OUTPUT_FOLDER (run under an X server or the offscreen platform).
#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTranslator>
#include <QUrl>

#include "core/database.h"
#include "chrome/stylesheet.h"
#include "chrome/ltime.h"
#include "chrome/wfoot.h"
#include "chrome/wmain.h"
#include "views/merror.h"
#include "views/mvideo.h"
#include "window/win.h"
#include "library/wside.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

namespace {

// A picture the size of the area with something recognisable in it, in the painter surface's format.
AVFrame *pictureFrame(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient sky(0, 0, 0, size.height());
    sky.setColorAt(0, QColor(40, 90, 160));
    sky.setColorAt(1, QColor(210, 180, 120));
    p.fillRect(image.rect(), sky);
    p.setBrush(QColor(250, 240, 200));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPoint(size.width() * 3 / 4, size.height() / 3), size.height() / 8, size.height() / 8);
    p.setBrush(QColor(30, 60, 40));
    p.drawRect(0, size.height() * 2 / 3, size.width(), size.height() / 3);
    p.end();
    AVFrame *frame = av_frame_alloc();
    frame->format = AV_PIX_FMT_RGB32;
    frame->width = size.width();
    frame->height = size.height();
    av_frame_get_buffer(frame, 0);
    for (int y = 0; y < size.height(); ++y)
        memcpy(frame->data[0] + y * frame->linesize[0], image.constScanLine(y), size.width() * 4);
    return frame;
}

void save(QWidget &win, const QDir &out, const QString &name)
{
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    win.grab().save(out.filePath(name + QStringLiteral(".png")));
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication::setApplicationName(QStringLiteral("Veltorin"));
    QCoreApplication::setApplicationVersion(QStringLiteral("5.0.3.24"));
    if (openDatabase() != DbOk)
        return 1;
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    QDir out(QString::fromLocal8Bit(argv[1]));
    out.mkpath(QStringLiteral("."));

    QFontDatabase::addApplicationFont(QStringLiteral(":/font/fn.ttf"));
    QFontDatabase::addApplicationFont(QStringLiteral(":/font/fb.ttf"));
    QTranslator translator;
    if (translator.load(QStringLiteral(":/qm/fa.qm")))
        app.installTranslator(&translator);
    app.setStyleSheet(globalStyleSheet());

    Win win;
    win.resize(1000, 620);
    save(win, out, QStringLiteral("1-logo"));

    // A course with a picture in its data folder.
    const QString data = out.filePath(QStringLiteral("course/data"));
    QDir().mkpath(data);
    {
        QImage cover(400, 400, QImage::Format_RGB32);
        cover.fill(QColor(120, 40, 200));
        QPainter p(&cover);
        p.setPen(QPen(Qt::white, 20));
        p.drawEllipse(QPoint(200, 200), 120, 120);
        p.end();
        cover.save(data + QStringLiteral("/cover.png"));
    }
    WMain *area = win.mainArea();
    area->prepareCourse(data, QStringLiteral("cover.png"));
    win.setCourseOpen(true);

    const Chapters chapters{{QStringLiteral("مقدمه"), 0}, {QStringLiteral("ساختار داده‌های درختی و پیمایش آن‌ها"), 180},
                            {QStringLiteral("جمع‌بندی"), 600}};
    win.lessonStarting();
    save(win, out, QStringLiteral("2-loading"));
    area->showLoading(0.427, QObject::tr("Error %1 while downloading from %2").arg(99).arg(QStringLiteral("https://dl0")));
    save(win, out, QStringLiteral("3-loading-error"));

    win.lessonStarted(LessonInfo{754, QStringLiteral("درس سوم: درخت‌های جست‌وجوی دودویی"), &chapters, QString()}, 1280, 720);
    area->paintFrame(pictureFrame(area->video()->widget()->size()));
    area->foot()->seekSlider()->setAvailable(500);
    win.lessonPlaying(200, false);
    save(win, out, QStringLiteral("4-video"));

    win.lessonPaused(true);
    area->foot()->timeLabel()->setPosition(200);
    save(win, out, QStringLiteral("5-video-paused"));
    win.lessonStopped();

    win.lessonStarted(LessonInfo{95, QStringLiteral("پادکست: مصاحبه با استاد"), nullptr, QStringLiteral("cover.png")}, 0, 0);
    win.lessonPlaying(42, false);
    save(win, out, QStringLiteral("6-audio"));
    win.lessonStopped();

    area->showError(15);
    save(win, out, QStringLiteral("7-error-parse"));
    area->showError(18, 99);
    save(win, out, QStringLiteral("8-error-offline"));
    area->showError(702, -5);
    save(win, out, QStringLiteral("9-error-playback"));
    area->showError(14, 500, QStringLiteral("/home") + QChar(0x200E)); // as the engine gives it
    save(win, out, QStringLiteral("10-error-space"));

    const QString picture = out.filePath(QStringLiteral("course/data/cover.png"));
    area->showText(QStringLiteral("<h2>مقدمه‌ای بر الگوریتم‌ها</h2>"
                                  "<p>در این بخش با مفهوم <b>پیچیدگی زمانی</b> آشنا می‌شوید. الگوریتم مرتب‌سازی ادغامی "
                                  "(Merge Sort) در زمان O(n log n) اجرا می‌شود.</p>"
                                  "<p><img src=\"%1\"/></p>"
                                  "<p>برای مطالعهٔ بیشتر <a href=\"https://www.veltorin.test/\">این صفحه</a> را ببینید.</p>")
                       .arg(QUrl::fromLocalFile(picture).toString()));
    save(win, out, QStringLiteral("11-text"));

    win.resize(560, 700);
    area->showIdle();
    save(win, out, QStringLiteral("12-narrow"));
    return 0;
}
