/*
 * Drives the views of the main area directly, without the engine, and checks what they show
 * through their accessors, through pixels grabbed from them and through the addresses they pass to
 * the desktop. Helpers build frames and pictures with known content, and a reference conversion by
 * libswscale gives the pixels the painter surface must match. Frames given to a surface become its
 * property, which the tests follow through buffer reference counts. Configuration, address
 * handlers and processor flags belong to the whole process, so tests that change them set them
 * back.
 */
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTextCursor>

#include "core/config.h"
#include "core/database.h"
#include "chrome/stylesheet.h"
#include "chrome/wfoot.h"
#include "chrome/whead.h"
#include "chrome/wmain.h"
#include "tests/support/testenv.h"
#include "views/merror.h"
#include "views/mimage.h"
#include "views/mload.h"
#include "views/mtext.h"
#include "views/mvideo.h"
#include "views/mvideog.h"

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/cpu.h>
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace {
// A frame of one colour in the painter surface's format (rgb32 is BGRA in memory, as QImage::Format_RGB32).
AVFrame *solidFrame(int w, int h, QRgb colour)
{
    AVFrame *frame = av_frame_alloc();
    frame->format = AV_PIX_FMT_RGB32;
    frame->width = w;
    frame->height = h;
    // Format, width and height must be set before this call, as the buffer size is worked out from
    // them.
    av_frame_get_buffer(frame, 0);
    for (int y = 0; y < h; ++y) {
        // Rows are reached through linesize, which may be larger than w * 4 because FFmpeg pads
        // rows for alignment.
        auto *row = reinterpret_cast<quint32 *>(frame->data[0] + y * frame->linesize[0]);
        for (int x = 0; x < w; ++x)
            row[x] = colour;
    }
    // The caller owns the frame until it passes it to a surface's paint(), which frees it later.
    return frame;
}

// A picture as the painter path's graph leaves it: 8-bit planar YUV whose every column and
// row differ, so a pixel drawn in the wrong place shows.
AVFrame *patternFrame(AVPixelFormat format, int w, int h)
{
    AVFrame *frame = av_frame_alloc();
    frame->format = format;
    frame->width = w;
    frame->height = h;
    // The range is stored in the frame as well as implied by the format; referenceRgb() reads it
    // from the frame.
    frame->color_range = format == AV_PIX_FMT_YUVJ420P ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    av_frame_get_buffer(frame, 0);
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(format);
    for (int plane = 0; plane < 3; ++plane) {
        // Chroma sizes are rounded up, so an odd picture keeps a sample for its last row: at 4:2:0
        // a height of 11 gives 6 chroma rows.
        const int pw = plane ? AV_CEIL_RSHIFT(w, desc->log2_chroma_w) : w;
        const int ph = plane ? AV_CEIL_RSHIFT(h, desc->log2_chroma_h) : h;
        // The remainders keep luma in 40 to 219 and chroma in 30 to 220, inside the limited range,
        // so no value is clipped by the conversion. Luma at x = 1, y = 2 is 40 + 13 = 53.
        for (int y = 0; y < ph; ++y)
            for (int x = 0; x < pw; ++x)
                frame->data[plane][y * frame->linesize[plane] + x] = uint8_t(plane == 0 ? 40 + (x * 7 + y * 3) % 180
                        : plane == 1                                                    ? 30 + (x * 37) % 190
                                                                                        : 220 - (x * 23 + y * 11) % 190);
    }
    return frame;
}

// The same picture in RGB, converted in one piece into rows with room to spare. An odd last
// row is converted as one of a pair, as the converter's fast paths take only pairs of rows.
QImage referenceRgb(const AVFrame *frame)
{
    // Rounds an odd height up to the next even one: 11 becomes 12, while 36 stays 36.
    const int rows = frame->height + frame->height % 2;
    AVFrame *even = av_frame_alloc();
    even->format = frame->format;
    even->width = frame->width;
    even->height = rows;
    even->color_range = frame->color_range;
    av_frame_get_buffer(even, 0);
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(AVPixelFormat(frame->format));
    for (int plane = 0; plane < 3; ++plane) {
        const int shift = plane ? desc->log2_chroma_h : 0;
        const int from = AV_CEIL_RSHIFT(frame->height, shift);
        // Rows past the source's last one repeat it. With a height of 11 at 4:2:0, luma row 11
        // copies row 10, while the chroma planes have 6 rows in both frames and are copied one to
        // one. The shorter linesize bounds each copy, as the two frames may be padded differently.
        for (int y = 0; y < AV_CEIL_RSHIFT(rows, shift); ++y)
            memcpy(even->data[plane] + y * even->linesize[plane], frame->data[plane] + qMin(y, from - 1) * frame->linesize[plane],
                size_t(qMin(even->linesize[plane], frame->linesize[plane])));
    }
    // The 16 spare columns take what the converter writes past the picture's right edge when it
    // works in groups of pixels.
    QImage image(frame->width + 16, rows, QImage::Format_RGB32);
    SwsContext *sws = sws_getContext(frame->width, rows, AVPixelFormat(frame->format), frame->width, rows, AV_PIX_FMT_RGB32,
        SWS_BICUBIC, nullptr, nullptr, nullptr);
    // Source range follows the frame and the RGB side is full range. The last three values are
    // brightness 0 and contrast and saturation of 1.0, written in 16.16 fixed point as 1 << 16.
    sws_setColorspaceDetails(sws, sws_getCoefficients(SWS_CS_DEFAULT), frame->color_range == AVCOL_RANGE_JPEG ? 1 : 0,
        sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    uint8_t *dst[4] = {image.bits(), nullptr, nullptr, nullptr};
    const int stride[4] = {int(image.bytesPerLine()), 0, 0, 0};
    sws_scale(sws, even->data, even->linesize, 0, rows, dst, stride);
    sws_freeContext(sws);
    av_frame_free(&even);
    // Cuts off the spare columns and the repeated row, so the result has exactly the size of the
    // frame.
    return image.copy(0, 0, frame->width, frame->height);
}

// Where got differs from the picture at offset (black outside it within area, sentinel outside
// area), as "x,y"; empty when it matches. Pixels outside only are compared where only is set.
// The converter may take another path for part of a picture, a few levels off.
QString firstMismatch(
    const QImage &got, const QImage &picture, QRect area, QPoint offset, QRgb sentinel, const QRegion &only = QRegion())
{
    for (int y = 0; y < got.height(); ++y)
        for (int x = 0; x < got.width(); ++x) {
            // The sentinel is the default, so a pixel that should have stayed untouched fails if
            // anything was drawn there.
            QRgb want = sentinel;
            if (area.contains(x, y) && (only.isEmpty() || only.contains(QPoint(x, y)))) {
                // Turns a position in the grabbed image into one in the picture. For a 46 x 30
                // picture in a 48 x 31 area at 11,5 the offset is 1,0: x = 11 gives column -1,
                // which must be black, and x = 12 gives column 0.
                const QPoint at = QPoint(x, y) - area.topLeft() - offset;
                want = picture.rect().contains(at) ? picture.pixel(at) : qRgb(0, 0, 0);
            }
            const QRgb g = got.pixel(x, y);
            // Each channel may be off by up to 3 levels; alpha is not compared.
            if (qAbs(qRed(g) - qRed(want)) > 3 || qAbs(qGreen(g) - qGreen(want)) > 3 || qAbs(qBlue(g) - qBlue(want)) > 3)
                return QStringLiteral("%1,%2: %3 for %4")
                    .arg(x)
                    .arg(y)
                    .arg(got.pixel(x, y) & 0xFFFFFF, 6, 16)
                    .arg(want & 0xFFFFFF, 6, 16);
        }
    return QString();
}

// A widget of one colour that paints itself only when asked.
class Backdrop : public QWidget
{
public:
    explicit Backdrop(QRgb colour)
        : m_colour(colour)
    {
        // Tells Qt that paintEvent() covers the whole widget, so no background is drawn beneath it
        // first.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), QColor(m_colour)); }

private:
    QRgb m_colour;
};

// Writes a picture with a black left half and a white right half and returns its path. The sharp
// edge makes blurring and placement measurable: at a width of 200, column 99 is the last black one
// and column 100 the first white one.
QString savePicture(const QString &folder, const QString &name, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.fillRect(QRect(0, 0, size.width() / 2, size.height()), Qt::black);
    // The painter has to finish before the image it draws on is saved.
    p.end();
    const QString path = folder + QLatin1Char('/') + name;
    image.save(path);
    return path;
}

// Records the addresses handed to the desktop.
class UrlSink : public QObject
{
    Q_OBJECT
public:
    // Kept in the order of arrival, which the tests compare too.
    QList<QUrl> opened;
public slots:
    // QDesktopServices calls this by the name given to setUrlHandler(), so it must remain a slot
    // called open that takes a QUrl.
    void open(const QUrl &url) { opened.append(url); }
};
} // namespace

class TestViews : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QCOMPARE(openDatabase(), int(DbOk));
        qApp->setStyleSheet(globalStyleSheet());
        // A set family and pixel size keep text layout from depending on the desktop's own font
        // settings.
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(14);
        QApplication::setFont(font);
    }

    // Each row gives the arguments of showError() and the complete state the view must reach.
    // Messages are expected as the untranslated keys with their values filled in.
    void errorCatalogue_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("detail");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("yellow");
        QTest::addColumn<QString>("buttons"); // visible buttons in bar order, "-" without a bar
        QTest::addColumn<QString>("help");
        QTest::addColumn<QString>("anchor");
        QTest::newRow("1 new version") << 1 << 0 << "" << "App UpNew." << true << "App DL" << "App DL" << "../#p1";
        // The detail number goes into both the message and the help anchor: 99 gives App Net 99.
        // and errors#net99.
        QTest::newRow("3 network 99") << 3 << 99 << "" << "App Net 99." << false << "Net Help" << "Net Help" << "errors#net99";
        QTest::newRow("4 audio") << 4 << 2 << "" << "App Aduio 2." << false << "Err Help" << "Err Help" << "settings#aud-err";
        QTest::newRow("5 exam") << 5 << 0 << "" << "App Exam." << false << "Go to Exam" << "" << "";
        QTest::newRow("11 open") << 11 << 5 << "" << "File Open 5." << false << "Retry,Err Help" << "Err Help" << "errors#fopen";
        QTest::newRow("12 read") << 12 << 1 << "" << "File Read 1." << false << "Retry,Err Help" << "Err Help" << "errors#fread";
        QTest::newRow("13 write") << 13 << 2 << "" << "File Write 2." << false << "Retry,Err Help" << "Err Help" << "errors#fwrite";
        // Here the text is the drive and the detail the amount of space. The characters U+2066 and
        // U+2069 around the drive isolate it as left-to-right text within a right-to-left
        // sentence.
        QTest::newRow("14 space") << 14 << 500 << "D:" << QStringLiteral("File Space \u2066D:\u2069 < 500.") << false << "Retry,Err Help" << "Err Help" << "errors#fspace";
        // A path is isolated left to right, so the Persian text shows "/home", not "home/".
        QTest::newRow("14 space, Linux path") << 14 << 3 << QStringLiteral("/home\u200e") << QStringLiteral("File Space \u2066/home\u200e\u2069 < 3.") << false << "Retry,Err Help" << "Err Help" << "errors#fspace";
        QTest::newRow("15 parse") << 15 << 0 << "" << "File Parse." << false << "Redownload,Retry,Err Help" << "Err Help" << "errors#fparse";
        QTest::newRow("18 offline") << 18 << 99 << "" << "Lcn Offline 99." << true << "Retry,Net Help" << "Net Help" << "errors#net99";
        QTest::newRow("550 update required") << 550 << 0 << "" << "App UpReq." << false << "App DL" << "App DL" << "../#p1";
        QTest::newRow("580 unknown file") << 580 << 0 << "" << "DL Unknown." << false << "-" << "" << "";
        QTest::newRow("581 newer program") << 581 << 0 << "" << "DL UpReq." << false << "App DL" << "App DL" << "../#p1";
        QTest::newRow("582 incomplete") << 582 << 0 << "" << "DL Incomplete." << false << "-" << "" << "";
        QTest::newRow("583 expired") << 583 << 0 << "" << "DL Expired." << false << "Support" << "" << "";
        QTest::newRow("584 limited") << 584 << 0 << "" << "DL Limited." << false << "Support" << "" << "";
        // A code without a message of its own shows the text it was given. The rows below have no
        // text and fall back to the code and detail, such as 9-4.
        QTest::newRow("other with text") << 503 << 7 << "Server says no" << "Server says no" << false << "-" << "" << "";
        QTest::newRow("9 not in the catalogue") << 9 << 4 << "" << "Unknown Error 9-4." << false << "-" << "" << "";
        QTest::newRow("17 not in the catalogue") << 17 << 0 << "" << "Unknown Error 17-0." << false << "-" << "" << "";
        QTest::newRow("249 not in the catalogue") << 249 << 3 << "" << "Unknown Error 249-3." << false << "-" << "" << "";
        // The minus belongs to the detail: 702 and -5 appear as 702-5, isolated so that
        // right-to-left text cannot reorder them. These playback rows offer no help button.
        QTest::newRow("702 playback") << 702 << -5 << "" << QStringLiteral("App Play \u2066702-5\u2069.") << false << "Redownload,Retry" << "" << "";
        QTest::newRow("600 playback ignores text") << 600 << -22 << "x" << QStringLiteral("App Play \u2066600-22\u2069.") << false << "Redownload,Retry" << "" << "";
    }
    void errorCatalogue()
    {
        QFETCH(int, code);
        QFETCH(int, detail);
        QFETCH(QString, text);
        QFETCH(QString, message);
        QFETCH(bool, yellow);
        QFETCH(QString, buttons);
        QFETCH(QString, help);
        QFETCH(QString, anchor);
        MError view;
        view.resize(600, 400);
        // A row with help first: a row without help must hide the button again.
        view.showError(3, 1);
        view.showError(code, detail, text);
        QVERIFY(!view.isHidden());
        QCOMPARE(view.messageLabel()->text(), message);
        QCOMPARE(view.yellowIcon(), yellow);
        QStringList shown;
        // This order must match the order used in the buttons column, since the visible texts are
        // joined and compared as one string.
        const QList<QPushButton *> order{view.redownloadButton(), view.retryButton(), view.retryCourseButton(),
                                         view.examButton(), view.supportButton(), view.helpButton()};
        for (QPushButton *b : order) {
            // isHidden() reports the button's own state, so the result does not depend on whether
            // its parents are on the screen.
            if (!b->isHidden())
                shown << b->text();
        }
        // A hidden bar is compared as a dash, which sets it apart from a visible bar without
        // buttons.
        if (view.buttonBar()->isHidden())
            QCOMPARE(QStringLiteral("-"), buttons);
        else
            QCOMPARE(shown.join(QLatin1Char(',')), buttons);
        QCOMPARE(view.helpButton()->isHidden(), help.isEmpty());
        if (!help.isEmpty()) {
            QCOMPARE(view.helpButton()->text(), help);
            QCOMPARE(view.helpAnchor(), anchor);
            // The address is the help folder with the anchor appended as text, so an anchor such
            // as ../#p1 is still unresolved here.
            QCOMPARE(view.helpUrl(), QStringLiteral("https://www.veltorin.test/player/help/") + anchor);
        }
        // Only code 18 may show this button. The check works one way: it does not demand the
        // button for that code.
        QVERIFY(view.retryCourseButton()->isHidden() || code == 18);
        // Code 0 clears the error and must hide the view whatever was shown before.
        view.showError(0);
        QVERIFY(view.isHidden());
    }

    void helpButtonsOpenOnlyWebAddresses()
    {
        UrlSink sink;
        // Catches https addresses in this process, so clicking a help button records the address
        // instead of starting a browser.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &sink, "open");
        MError error;
        error.showError(3, 99);
        error.helpButton()->click();
        MLoad load;
        // Progress together with an error text is the state in which the help button is offered,
        // as loadingStates() checks.
        load.setProgress(0.5, QStringLiteral("Error 99 while downloading from https://dl0"));
        load.helpButton()->click();
        // Taken back before the comparison, since a failure returns at once and the sink lives on
        // this function's stack.
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QCOMPARE(sink.opened, (QList<QUrl>{QUrl(QStringLiteral("https://www.veltorin.test/player/help/errors#net99")),
                                           QUrl(QStringLiteral("https://www.veltorin.test/player/"))}));
    }

    // Covers both ends of the progress range: 0 shows the spinner without a number and 1 hides the
    // view. In between the percentage is rounded, so 0.427 reads 43%.
    void loadingStates_data()
    {
        QTest::addColumn<double>("progress");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("percent");
        QTest::addColumn<bool>("message");
        QTest::newRow("waiting, nothing yet") << 0.0 << "" << true << "" << false;
        QTest::newRow("43 percent with an error") << 0.427 << "Error 99 while downloading from https://dl0" << true << "43%" << true;
        QTest::newRow("halfway, no error") << 0.5 << "" << true << "50%" << false;
        QTest::newRow("done") << 1.0 << "" << false << "" << false;
    }
    void loadingStates()
    {
        QFETCH(double, progress);
        QFETCH(QString, text);
        QFETCH(bool, shown);
        QFETCH(QString, percent);
        QFETCH(bool, message);
        QWidget area;
        area.resize(600, 400);
        area.show();
        auto *view = new MLoad(&area);
        view->resize(600, 400);
        QVERIFY(view->isHidden());
        view->setProgress(progress, text);
        QCOMPARE(!view->isHidden(), shown);
        QCOMPARE(view->spinner()->spinning(), shown);
        QCOMPARE(!view->spinner()->isHidden(), shown);
        if (shown)
            QCOMPARE(view->spinner()->percentText(), percent);
        QCOMPARE(!view->message()->isHidden(), message);
        // The help button follows the error text: both are shown or neither is.
        QCOMPARE(!view->helpButton()->isHidden(), message);
        if (message)
            QCOMPARE(view->message()->text(), text);
        // Hiding must also stop the spinner. In the done row the view is hidden already, so the
        // call has to work there too.
        view->hideLoad();
        QVERIFY(view->isHidden());
        QVERIFY(!view->spinner()->spinning());
    }

    // The side of the square widget is diameter plus pen plus 2: 80 + 9 + 2 = 91, 12 + 2 + 2 = 16
    // and 14 + 3 + 2 = 19.
    void ringSizes_data()
    {
        QTest::addColumn<int>("diameter");
        QTest::addColumn<int>("pen");
        QTest::addColumn<int>("side");
        QTest::newRow("loading view") << 80 << 9 << 91;
        QTest::newRow("busy button") << 12 << 2 << 16;
        QTest::newRow("download row") << 14 << 3 << 19;
    }
    void ringSizes()
    {
        QFETCH(int, diameter);
        QFETCH(int, pen);
        QFETCH(int, side);
        WLoad ring(nullptr, diameter, pen, 14, QColor(0x77, 0x22, 0xEE));
        QCOMPARE(ring.size(), QSize(side, side));
        QVERIFY(ring.isHidden());
    }

    // The video keeps its shape and is centred. In the square area 1000 * 1080 / 1920 = 562.5
    // becomes a height of 563, and half of the remaining 437 puts the top at 218. In the wide area
    // 400 * 1920 / 1080 gives a width of 711, and half of the remaining 289 puts the left edge at
    // 144.
    void videoRect_data()
    {
        QTest::addColumn<QSize>("area");
        QTest::addColumn<QSize>("video");
        QTest::addColumn<QRect>("rect");
        QTest::newRow("square area") << QSize(1000, 1000) << QSize(1920, 1080) << QRect(0, 218, 1000, 563);
        QTest::newRow("wide area") << QSize(1000, 400) << QSize(1920, 1080) << QRect(144, 0, 711, 400);
        QTest::newRow("exact fit") << QSize(1280, 720) << QSize(1920, 1080) << QRect(0, 0, 1280, 720);
    }
    void videoRect()
    {
        QFETCH(QSize, area);
        QFETCH(QSize, video);
        QFETCH(QRect, rect);
        QCOMPARE(WMain::videoRect(area, video), rect);

        // The area places its surface there once a lesson of that size has started.
        WMain main;
        main.resize(area);
        // This creates the surface, so it has to come before mediaStarted(), which places it.
        main.prepareCourse(vltest::scratchDir(QStringLiteral("course")), QString());
        const Chapters none;
        main.mediaStarted(LessonInfo{60, QStringLiteral("Lesson"), &none, QString()}, video.width(), video.height());
        QVERIFY(main.video());
        QCOMPARE(main.video()->widget()->geometry(), rect);
        QVERIFY(!main.video()->widget()->isHidden());
    }

    void surfaceFollowsVideoSettings()
    {
        Config *config = Config::instance();
        // Known starting values, as prepareCourse() decides from these two settings whether the
        // surface can be kept.
        config->set(QStringLiteral("vquality"), 1);
        config->set(QStringLiteral("vgpu"), 0);
        WMain main;
        main.resize(800, 500);
        QVERIFY(!main.video()); // made when the first course opens
        const QString folder = vltest::scratchDir(QStringLiteral("surface"));
        main.prepareCourse(folder, QString());
        QVERIFY(main.video());
        // A QPointer turns null when its widget is destroyed. Comparing plain addresses could
        // mislead, as a new widget may be given the memory of the old one.
        QPointer<QWidget> first = main.video()->widget();
        main.prepareCourse(folder, QString());
        QVERIFY(first); // nothing changed: the same surface
        config->set(QStringLiteral("vquality"), 2);
        main.prepareCourse(folder, QString());
        // The old surface must be gone by the time prepareCourse() returns, not at some later turn
        // of the event loop.
        QVERIFY(!first);
        QVERIFY(main.video());
        QPointer<QWidget> second = main.video()->widget();
        // The OpenGL choice gets the GPU surface.
        config->set(QStringLiteral("vgpu"), 1);
        main.prepareCourse(folder, QString());
        QVERIFY(!second);
        QVERIFY(dynamic_cast<const MVideoG *>(main.video()));
        // Puts back the values set at the start, because the configuration object is shared by the
        // tests in this process.
        config->set(QStringLiteral("vgpu"), 0);
        config->set(QStringLiteral("vquality"), 1);
    }

    void surfaceTakesFrames()
    {
        QWidget area;
        area.resize(100, 100);
        MVideoC *surface = new MVideoC(&area);
        surface->setGeometry(QPoint(0, 0), QSize(8, 8));
        QCOMPARE(surface->target(), QRect(0, 0, 8, 8));
        surface->setShown(true);

        AVFrame *first = solidFrame(4, 4, 0xFFFF0000);
        // An extra reference keeps the buffer alive after the surface frees its frame, so its
        // count can be read: 2 while the surface holds the frame, 1 once it has let go.
        AVBufferRef *firstBuffer = av_buffer_ref(first->buf[0]);
        AVFrame *second = solidFrame(4, 4, 0xFF00FF00);
        AVBufferRef *secondBuffer = av_buffer_ref(second->buf[0]);
        surface->paint(first);
        surface->paint(second); // the first is freed unseen
        // Only the test's reference is left, so replacing a frame that was never drawn frees it at
        // once.
        QCOMPARE(av_buffer_get_ref_count(firstBuffer), 1);
        QCOMPARE(av_buffer_get_ref_count(secondBuffer), 2);
        // A 4x4 frame on an 8x8 surface is stretched to the whole target.
        QImage shot = surface->grab().toImage();
        // The mask drops alpha. Opposite corners are read because a 4 x 4 frame drawn unscaled
        // would leave at least one of them black.
        QCOMPARE(shot.pixel(0, 0) & 0xFFFFFF, 0x00FF00u);
        QCOMPARE(shot.pixel(7, 7) & 0xFFFFFF, 0x00FF00u);

        surface->paint(nullptr); // freed, black
        QCOMPARE(av_buffer_get_ref_count(secondBuffer), 1);
        QCOMPARE(surface->grab().toImage().pixel(4, 4) & 0xFFFFFF, 0u);

        AVFrame *third = solidFrame(8, 8, 0xFF0000FF);
        AVBufferRef *thirdBuffer = av_buffer_ref(third->buf[0]);
        surface->paint(third);
        // Hiding or showing again has to release the frame, otherwise the old picture would flash
        // up before the next one arrives.
        surface->setShown(false);
        surface->setShown(true); // black until the next frame
        QCOMPARE(av_buffer_get_ref_count(thirdBuffer), 1);
        QCOMPARE(surface->grab().toImage().pixel(4, 4) & 0xFFFFFF, 0u);

        AVFrame *last = solidFrame(8, 8, 0xFF0000FF);
        AVBufferRef *lastBuffer = av_buffer_ref(last->buf[0]);
        surface->paint(last);
        // Deleting a child widget also removes it from its parent, so area will not delete it a
        // second time.
        delete surface; // frees what it holds
        QCOMPARE(av_buffer_get_ref_count(lastBuffer), 1);
        // Drops the test's own references, which are the last ones, and so frees the buffers. Only
        // the loop's copy of each pointer is set to null.
        for (AVBufferRef *ref : {firstBuffer, secondBuffer, thirdBuffer, lastBuffer})
            av_buffer_unref(&ref);
    }

    // Pictures come in YUV and are converted as they are drawn, in place in the window's
    // memory when the whole picture is painted: every pixel lands where it belongs, nothing
    // right of the picture or past the window's last row is written (the converter's fast path
    // writes groups of eight pixels), and a paint of part of the surface draws that part only.
    void yuvPicturesDrawnInPlace_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QSize>("area");
        QTest::addColumn<bool>("plain"); // the converter without processor extensions
        // Sizes are chosen around the converter's groups of pixels: exact multiples, a few columns
        // over and a width below one group. The other rows vary chroma layout, range and height,
        // and two run without processor extensions.
        QTest::newRow("4:2:0, width a multiple of 16") << int(AV_PIX_FMT_YUV420P) << QSize(64, 36) << QSize(64, 36) << false;
        QTest::newRow("4:2:0, 2 columns over") << int(AV_PIX_FMT_YUV420P) << QSize(66, 38) << QSize(66, 38) << false;
        // The area is 2 columns and 1 row larger than the picture, so columns 0 and 47 and row 30
        // must come out black.
        QTest::newRow("4:2:0, 6 columns over, bars") << int(AV_PIX_FMT_YUV420P) << QSize(46, 30) << QSize(48, 31) << false;
        QTest::newRow("4:2:0 full range") << int(AV_PIX_FMT_YUVJ420P) << QSize(30, 20) << QSize(30, 20) << false;
        QTest::newRow("4:2:2") << int(AV_PIX_FMT_YUV422P) << QSize(42, 24) << QSize(42, 24) << false;
        QTest::newRow("4:4:4") << int(AV_PIX_FMT_YUV444P) << QSize(38, 22) << QSize(38, 22) << false;
        QTest::newRow("narrower than a group") << int(AV_PIX_FMT_YUV420P) << QSize(6, 4) << QSize(6, 4) << false;
        QTest::newRow("odd height") << int(AV_PIX_FMT_YUV420P) << QSize(34, 11) << QSize(34, 11) << false;
        QTest::newRow("tall, drawn in bands") << int(AV_PIX_FMT_YUV420P) << QSize(40, 150) << QSize(40, 150) << false;
        QTest::newRow("plain, 4:2:0") << int(AV_PIX_FMT_YUV420P) << QSize(22, 12) << QSize(22, 12) << true;
        QTest::newRow("plain, 4:2:2, odd height") << int(AV_PIX_FMT_YUV422P) << QSize(20, 13) << QSize(20, 13) << true;
    }
    void yuvPicturesDrawnInPlace()
    {
        QFETCH(int, format);
        QFETCH(QSize, picture);
        QFETCH(QSize, area);
        QFETCH(bool, plain);
        if (plain)
            av_force_cpu_flags(0);
        // Restores processor detection however the test ends, including an early return from a
        // failed comparison. Without it, the rows that follow would also run the plain converter.
        const auto restore = qScopeGuard([] { av_force_cpu_flags(-1); });
        AVFrame *frame = patternFrame(AVPixelFormat(format), picture.width(), picture.height());
        // Must be made before paint(), which takes over the frame and may free it.
        const QImage want = referenceRgb(frame);
        const QPoint offset((area.width() - picture.width()) / 2, (area.height() - picture.height()) / 2);
        const QRgb sentinel = qRgb(255, 0, 255);

        // In a window, beside a widget that is not painted again: the surface at its bottom
        // right, so a write past the picture would land on the widget or past the last row.
        Backdrop window(sentinel);
        // With x = 11 the surface starts 44 bytes into a row of the window's memory, so drawing in
        // place cannot count on a start aligned to 16 bytes.
        const QRect place(QPoint(11, 5), area);
        // QRect's right() and bottom() name the last pixel inside, hence the + 1. For a 64 x 36
        // area they are 74 and 40 and the window is 75 x 41, ending exactly where the surface
        // ends.
        window.resize(place.right() + 1, place.bottom() + 1);
        MVideoC *surface = new MVideoC(&window);
        surface->setGeometry(place.topLeft(), area);
        surface->setShown(true);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        surface->paint(frame);
        // repaint() draws before it returns, whereas update() would only queue the drawing and the
        // grab could miss it.
        surface->repaint();
        // Reads the window back from the screen. Grabbing the widget would render it again into a
        // separate image and skip the drawing in place that is tested here.
        const QImage shown = window.screen()->grabWindow(window.winId()).toImage();
        QCOMPARE(shown.size(), window.size());
        QCOMPARE(firstMismatch(shown, want, place, offset, sentinel), QString());

        // Into an image of the surface's own, parts only: a band of an odd number of rows from
        // an odd one, and two bands far apart; the rest stays as it was.
        const QRegion parts[] = {QRect(0, 3, area.width(), area.height() / 3 | 1),
                                 QRegion(0, 1, area.width(), 3) + QRegion(0, area.height() - 7, area.width(), 5)};
        // For a height of 36 the first region has 36 / 3 | 1 = 13 rows, 3 to 15. The second has
        // rows 1 to 3 and 29 to 33, with a gap that must not be drawn.
        for (const QRegion &region : parts) {
            QImage part(area, QImage::Format_RGB32);
            part.fill(sentinel);
            // render() puts the top left of the region's bounding rectangle at the given point.
            // Passing that same corner keeps image and surface coordinates equal.
            surface->render(&part, region.boundingRect().topLeft(), region);
            QCOMPARE(firstMismatch(part, want, part.rect(), offset, sentinel, region), QString());
        }

        // Until a picture of the new size comes, the last one is stretched over the area.
        if (picture == area) {
            surface->setGeometry(QPoint(), area * 2);
            const QImage stretched = surface->grab().toImage();
            // scaled() uses nearest neighbour by default, so at twice the size each pixel must
            // appear as a block of 2 x 2.
            QCOMPARE(firstMismatch(stretched, want.scaled(area * 2), stretched.rect(), QPoint(), sentinel), QString());
        }
    }

    // The backdrop starts as a centred square on the longer side, 1000, then reaches 16 further
    // left and gains 32 in height. In the tall view its left edge is (600 - 1000) / 2 - 16 = -216.
    // The picture is a centred square of 400, at (1000 - 400) / 2 = 300 along the longer side.
    void imageGeometry_data()
    {
        QTest::addColumn<QSize>("view");
        QTest::addColumn<QRect>("backdrop");
        QTest::addColumn<QRect>("picture");
        QTest::newRow("wide") << QSize(1000, 600) << QRect(-16, -200, 1016, 1032) << QRect(300, 100, 400, 400);
        QTest::newRow("tall") << QSize(600, 1000) << QRect(-216, 0, 1016, 1032) << QRect(100, 300, 400, 400);
    }
    void imageGeometry()
    {
        QFETCH(QSize, view);
        QFETCH(QRect, backdrop);
        QFETCH(QRect, picture);
        QCOMPARE(MImage::backdropRect(view), backdrop);
        QCOMPARE(MImage::pictureRect(view), picture);
    }

    void imageShowAndHide()
    {
        const QString folder = vltest::scratchDir(QStringLiteral("pictures"));
        savePicture(folder, QStringLiteral("half.png"), QSize(200, 100));
        QWidget area;
        area.resize(1000, 600);
        area.show();
        auto *view = new MImage(&area);
        view->resize(1000, 600);
        // Starts hidden, so the next check proves that showImage() itself brings the view up.
        view->hide();
        view->setFolder(folder);
        view->showImage(QStringLiteral("half.png"));
        QVERIFY(!view->isHidden());
        // The backdrop keeps the size of the file; it is not stored at the size of the view.
        QCOMPARE(view->backdrop().size(), QSize(200, 100));
        // Blurred: the hard black/white edge in the middle turns into greys.
        const QImage blurred = view->backdrop().toImage();
        const int grey = qGray(blurred.pixel(100, 50));
        QVERIFY2(grey > 30 && grey < 225, qPrintable(QString::number(grey)));
        // The sharp copy must be left alone by the blur: column 99 is the last one of the black
        // half.
        QCOMPARE(qGray(view->picture().toImage().pixel(99, 50)), 0);

        // The sharp picture fills its square, the backdrop the rest.
        const QImage shot = view->grab().toImage();
        // In a 1000 x 600 view the square covers x from 300 to 699, so these two points lie just
        // inside its left and right edges.
        QCOMPARE(qGray(shot.pixel(310, 300)), 0);
        QCOMPARE(qGray(shot.pixel(690, 300)), 255);

        view->showImage(QString());
        QVERIFY(view->isHidden());
        // A good picture is shown first, so the missing one has to hide a visible view instead of
        // leaving the previous picture up.
        view->showImage(QStringLiteral("half.png"));
        view->showImage(QStringLiteral("missing.png"));
        QVERIFY(view->isHidden());
    }

    // Course documents name pictures; only a plain name inside the data folder is read, so a
    // name that is a path of the machine ("/home/u/x.jpg", "../x.png") shows nothing.
    void picturesOnlyFromTheDataFolder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("shown");
        QTest::newRow("plain") << "p.png" << true;
        // Two dots inside a name are harmless; this row fails if names are refused merely for
        // containing them.
        QTest::newRow("dots inside") << "q1..v2.png" << true;
        // The space and plus sign catch a name that is decoded as part of an address on its way to
        // the file.
        QTest::newRow("Persian, space and plus") << "تصویر درس +1.png" << true;
        QTest::newRow("parent") << "../secret.png" << false;
        QTest::newRow("down and up") << "a/../../secret.png" << false;
        // %2 is replaced with the outside folder when the test runs, as that path is not known
        // here.
        QTest::newRow("absolute") << "%2/secret.png" << false;
        QTest::newRow("file URL") << "file://%2/secret.png" << false;
        QTest::newRow("sub-folder") << "sub/p.png" << false;
    }
    void picturesOnlyFromTheDataFolder()
    {
        QFETCH(QString, name);
        QFETCH(bool, shown);
        const QString data = vltest::scratchDir(QStringLiteral("course/data"));
        const QString outside = vltest::scratchDir(QStringLiteral("private"));
        QDir(data).mkpath(QStringLiteral("sub"));
        for (const QString &file : {QStringLiteral("p.png"), QStringLiteral("q1..v2.png"), QStringLiteral("تصویر درس +1.png"),
                                    QStringLiteral("sub/p.png")})
            savePicture(data, file, QSize(400, 100));
        // Files a page must not reach: beside the data folder and in a folder of the user's.
        savePicture(outside, QStringLiteral("secret.png"), QSize(400, 100));
        // This is the file that ../secret.png leads to. Since the pictures behind the refused
        // names exist, a hidden view means refusal and not a file that could not be found.
        savePicture(QFileInfo(data).path(), QStringLiteral("secret.png"), QSize(400, 100));
        const QString resolved = QString(name).replace(QStringLiteral("%2"), outside);

        // The main area's picture view: the course picture and a lesson's picture.
        QWidget area;
        area.resize(1000, 600);
        area.show();
        auto *image = new MImage(&area);
        image->resize(1000, 600);
        image->setFolder(data);
        image->showImage(resolved);
        QCOMPARE(!image->isHidden(), shown);

        // A text page: its "/img" became the data folder before it reaches the view.
        MText text;
        text.resize(1000, 600);
        text.setPictureFolder(data);
        text.show();
        // Absolute paths and file addresses are used as they are; other names are put behind the
        // data folder, so ../secret.png still points out of it.
        const QString src = resolved.startsWith(QLatin1String("file:")) || resolved.startsWith(QLatin1Char('/'))
            ? resolved
            : data + QLatin1Char('/') + resolved;
        text.showText(QStringLiteral("<p>متن</p><p><img src=\"%1\"/></p>").arg(src.toHtmlEscaped()));
        // The image stays in the document even when its file is refused; only its width tells the
        // two cases apart.
        QCOMPARE(text.pictureWidths().size(), 1);
        if (shown)
            QCOMPARE(text.pictureWidths().first(), 400);
        else
            QVERIFY(text.pictureWidths().first() <= 1); // a blank stands in for the refused file
        // Whether the picture's black half reached the screen.
        const QImage shot = text.viewport()->grab().toImage();
        // Every second pixel is sampled in both directions. The black half of 200 x 100 pixels
        // gives about 5000 dark samples, and the limit of 1000 leaves room for the text's own dark
        // pixels.
        int dark = 0;
        for (int y = 0; y < shot.height(); y += 2)
            for (int x = 0; x < shot.width(); x += 2)
                dark += qGray(shot.pixel(x, y)) < 20 ? 1 : 0;
        QCOMPARE(dark > 1000, shown);
    }

    void textPictureFitting()
    {
        const QString folder = vltest::scratchDir(QStringLiteral("text"));
        const QString path = savePicture(folder, QStringLiteral("p.png"), QSize(400, 100));
        MText view;
        view.setPictureFolder(folder);
        view.resize(1000, 600);
        view.show();
        // The picture is named by a file address here, which is accepted because it lies inside
        // the picture folder.
        view.showText(QStringLiteral("<p>متن درس</p><p><img src=\"%1\"/></p><p>پایان</p>").arg(QUrl::fromLocalFile(path).toString()));
        QCOMPARE(view.layoutDirection(), Qt::RightToLeft);
        QCOMPARE(view.pictureWidths(), QVector<int>{400});
        view.resize(300, 600);
        // A picture wider than the page shrinks to the view's width less 24: 300 - 24 = 276.
        QCOMPARE(view.pictureWidths(), QVector<int>{276});
        view.resize(1000, 600);
        // Growing the view brings back the real width, so the fitting must start from the file's
        // size and not from the last fitted one. It also stops at 400 instead of filling the view.
        QCOMPARE(view.pictureWidths(), QVector<int>{400});

        view.showText(QStringLiteral("<p>بدون تصویر</p>"));
        const QString before = view.toHtml();
        // Without pictures there is nothing to fit, so a resize must leave the document as it was.
        view.resize(500, 600);
        QCOMPARE(view.toHtml(), before);
        QVERIFY(view.pictureWidths().isEmpty());
    }

    void textLinksOpenOnlyWebAddresses()
    {
        UrlSink sink;
        // File and mail addresses are caught as well, so one that is wrongly passed on lands in
        // the sink and fails the comparison instead of starting a program.
        for (const char *scheme : {"http", "https", "file", "mailto"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &sink, "open");
        MText view;
        view.resize(600, 400);
        view.showText(QStringLiteral("<a href=\"https://example.org/a\">a</a>"));
        const QString before = view.toPlainText();
        // Emitting the signal stands in for a click and reaches the view's handler without having
        // to find the link on the screen.
        for (const char *url : {"https://example.org/a", "http://example.org/b", "file:///etc/passwd", "mailto:x@example.org",
                                "javascript:alert(1)", "relative/page.html"})
            emit view.anchorClicked(QUrl(QString::fromLatin1(url)));
        for (const char *scheme : {"http", "https", "file", "mailto"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        QCOMPARE(sink.opened, (QList<QUrl>{QUrl(QStringLiteral("https://example.org/a")), QUrl(QStringLiteral("http://example.org/b"))}));
        QCOMPARE(view.toPlainText(), before); // the page stays
    }

    // A link to one of the page's own anchors scrolls to it; nothing is opened.
    void textLinksToOwnAnchorsScroll()
    {
        UrlSink sink;
        for (const char *scheme : {"http", "https", "file"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &sink, "open");
        MText view;
        view.resize(400, 300);
        QString page = QStringLiteral("<p><a href=\"#part2\">بخش دوم</a> <a href=\"#part3\">بخش سوم</a></p>");
        // Sixty paragraphs are far taller than the 300 pixel view, so each anchor lies below the
        // part visible before it is followed.
        for (int i = 0; i < 60; ++i)
            page += QStringLiteral("<p>متن %1</p>").arg(i);
        // The two targets use different forms, a named a element here and an id on the heading
        // further down; both must be found.
        page += QStringLiteral("<h2><a name=\"part2\"></a>بخش دوم</h2>");
        for (int i = 0; i < 60; ++i)
            page += QStringLiteral("<p>ادامه %1</p>").arg(i);
        page += QStringLiteral("<h2 id=\"part3\">بخش سوم</h2><p>پایان</p>");
        view.showText(page);
        view.show();
        QCOMPARE(view.verticalScrollBar()->value(), 0);
        emit view.anchorClicked(QUrl(QStringLiteral("#part2")));
        // Kept for the next step: the third part comes later in the page, so its position must be
        // greater than this one.
        const int second = view.verticalScrollBar()->value();
        QVERIFY2(second > 0, qPrintable(QString::number(second)));
        emit view.anchorClicked(QUrl(QStringLiteral("#part3")));
        QVERIFY2(view.verticalScrollBar()->value() > second, qPrintable(QString::number(view.verticalScrollBar()->value())));
        // A web address is still the browser's; a file is still refused; the place is kept.
        const int place = view.verticalScrollBar()->value();
        // These addresses end in the name of an anchor that exists on the page. The fragment must
        // count only when nothing stands before it, otherwise the view would scroll here.
        emit view.anchorClicked(QUrl(QStringLiteral("file:///etc/passwd#part2")));
        emit view.anchorClicked(QUrl(QStringLiteral("https://example.org/page#part2")));
        for (const char *scheme : {"http", "https", "file"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        QCOMPARE(sink.opened, QList<QUrl>{QUrl(QStringLiteral("https://example.org/page#part2"))});
        QCOMPARE(view.verticalScrollBar()->value(), place);
    }
};

// The include that follows brings in the meta-object code of the classes marked Q_OBJECT, needed
// here because they are defined in a source file and not in a header.
VL_TEST_MAIN(TestViews)
#include "tst_views.moc"
