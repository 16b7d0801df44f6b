// The two video surfaces in the window on the real engine: lessons of every picture shape the
// surfaces must take (limited and full range, SD and HD, 10-bit, odd width, 4:4:4, turned,
// anamorphic) are played with the painter surface and with the GPU surface (OpenGL through
// Mesa on the test session's X server) and what each draws is compared with FFmpeg's own
// conversion of the decoded picture.
#include <QApplication>
#include <QFile>
#include <QImage>
#include <QOpenGLContext>
#include <QSignalSpy>

#include "chrome/wmain.h"
#include "core/config.h"
#include "core/course.h"
#include "core/database.h"
#include "core/lessonsession.h"
#include "player/engine.h"
#include "player/ffmpeg.h"
#include "tests/support/media.h"
#include "tests/support/queuedspy.h"
#include "tests/support/testenv.h"
#include "views/mvideo.h"
#include "views/mvideog.h"
#include "tests/support/winparts.h"
#include "window/win.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace {
// Bounds the wait for a lesson's first picture, counted afresh for each row; the wait ends as soon
// as a picture is there.
constexpr int kPlayTimeoutMs = 30000;
// Per channel, at the middle of flat colour areas (both sides read the same decoded picture).
constexpr int kTolerance = 8;

// Makes a one-second, 25 fps clip from an FFmpeg test source. A failure shows as an empty path,
// which cards() and geometry() check before playing.
QString card(const QString &name, const QString &source, const QString &size, const QString &pixFmt,
             const QStringList &extra = {})
{
    // H.264 takes no odd sizes: odd ones are stored losslessly (FFV1 in Matroska) instead.
    const bool odd = size.split(QLatin1Char('x')).value(0).toInt() % 2 != 0;
    // A lavfi source takes its first option after '=' and later ones after ':'. So smptebars
    // becomes smptebars=s=640x360:r=25:d=1, while color=c=black, which already has an option,
    // becomes color=c=black:s=640x360:r=25:d=1.
    const QChar separator = source.contains(QLatin1Char('=')) ? QLatin1Char(':') : QLatin1Char('=');
    QStringList args{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                     QStringLiteral("%1%2s=%3:r=25:d=1").arg(source).arg(separator).arg(size)};
    // Only the width is tested for being odd: 853x480 gives 853 and takes the lossless path. The
    // codec here and the container below hang on the same flag and must change together.
    if (odd)
        args << QStringLiteral("-c:v") << QStringLiteral("ffv1");
    else
        args << QStringLiteral("-c:v") << QStringLiteral("libx264") << QStringLiteral("-preset") << QStringLiteral("veryfast");
    // The extra arguments have to stand after the input and before the output file, because FFmpeg
    // applies options to the file that follows them.
    args << QStringLiteral("-pix_fmt") << pixFmt << extra << QStringLiteral("-f")
         << (odd ? QStringLiteral("matroska") : QStringLiteral("mp4"));
    return vltest::makeMediaWith(name, args);
}

// The first picture of a file, decoded and converted to RGB at the given size by FFmpeg, with
// the matrix and range the frame names (BT.709 for HD that names none, BT.601 otherwise).
QImage reference(const QString &file, QSize size)
{
    // Must start null so that avformat_open_input allocates the context. On failure that call
    // frees it again, which is why the early return has nothing to release.
    AVFormatContext *format = nullptr;
    if (avformat_open_input(&format, QFile::encodeName(file).constData(), nullptr, nullptr) < 0)
        return QImage();
    avformat_find_stream_info(format, nullptr);
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    AVCodecContext *codec = avcodec_alloc_context3(avcodec_find_decoder(format->streams[index]->codecpar->codec_id));
    avcodec_parameters_to_context(codec, format->streams[index]->codecpar);
    avcodec_open2(codec, nullptr, nullptr);
    AVPacket *packet = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    bool got = false;
    // A decoder may need several packets before it gives a picture, as H.264 does when pictures
    // are reordered. Until then avcodec_receive_frame returns a negative code, got stays false and
    // the next packet is read.
    while (!got && av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == index && avcodec_send_packet(codec, packet) >= 0)
            got = avcodec_receive_frame(codec, frame) >= 0;
        // Each successful av_read_frame hands over a new reference, so it is dropped here for
        // packets of other streams too.
        av_packet_unref(packet);
    }
    // The file can end while the decoder still holds its pictures back. A null packet tells it
    // that no more input comes, and it then releases the first one.
    if (!got) {
        avcodec_send_packet(codec, nullptr);
        got = avcodec_receive_frame(codec, frame) >= 0;
    }
    QImage image;
    if (got) {
        image = QImage(size, QImage::Format_RGB32);
        // Scaling straight to the surface's size lets the caller compare both images at the same
        // pixel coordinates. Format_RGB32 and AV_PIX_FMT_RGB32 have the same layout in memory, so
        // no channel needs swapping.
        SwsContext *sws = sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), size.width(),
                                         size.height(), AV_PIX_FMT_RGB32, SWS_BILINEAR, nullptr, nullptr, nullptr);
        // FFmpeg numbers its frame colour spaces and the scaler's SWS_CS_ constants alike, so a
        // named space passes through unchanged. With none named, 640x360 gets BT.601 and 1280x720
        // gets BT.709; a 640x360 frame that names BT.709 keeps it.
        int space = frame->colorspace;
        if (space == AVCOL_SPC_UNSPECIFIED)
            space = frame->width >= 1280 || frame->height > 576 ? SWS_CS_ITU709 : SWS_CS_ITU601;
        // The YUVJ formats are full range by definition, so they count as such even when the
        // frame's range field is not set.
        const bool full = frame->color_range == AVCOL_RANGE_JPEG || frame->format == AV_PIX_FMT_YUVJ420P
                          || frame->format == AV_PIX_FMT_YUVJ444P;
        // The source range follows the frame and the output is always full-range RGB. Brightness 0
        // and 1 << 16 for contrast and saturation (1.0 in 16.16 fixed point) leave the levels
        // alone.
        sws_setColorspaceDetails(sws, sws_getCoefficients(space), full ? 1 : 0, sws_getCoefficients(SWS_CS_DEFAULT), 1, 0,
                                 1 << 16, 1 << 16);
        uint8_t *dst[1] = {image.bits()};
        const int stride[1] = {int(image.bytesPerLine())};
        sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, stride);
        sws_freeContext(sws);
    }
    // Reached with or without a picture. If none was decoded the image is still null, and the
    // caller's check fails the row.
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
    return image;
}

// Middles of SMPTE bars' seven top bars.
QVector<QPoint> barMiddles(QSize size)
{
    // For 640x360 the points run from x = 45 to x = 594, all at y = 108. Bar middles keep clear of
    // the edges, where two scalers may blend neighbouring colours differently.
    QVector<QPoint> points;
    for (int i = 0; i < 7; ++i)
        points << QPoint(int((i + 0.5) * size.width() / 7), size.height() * 3 / 10);
    return points;
}

// The largest difference of a single channel, not a sum: (200,10,10) against (195,18,10) gives 8,
// which just passes kTolerance. Alpha is ignored.
int distance(QRgb a, QRgb b)
{
    return qMax(qAbs(qRed(a) - qRed(b)), qMax(qAbs(qGreen(a) - qGreen(b)), qAbs(qBlue(a) - qBlue(b))));
}

QString rgb(QRgb c)
{
    return QStringLiteral("(%1,%2,%3)").arg(qRed(c)).arg(qGreen(c)).arg(qBlue(c));
}
} // namespace

// Every row goes through drawn(), which builds its own window and lesson, so a row takes over no
// player state from the window before it. The configuration is shared by the whole process, which
// is why drawn() sets the surface choice each time.
class TestSurfaces : public QObject
{
    Q_OBJECT

    // Plays the lesson file in a shown window with the surface asked for, waits for its
    // first picture and returns what the surface draws; the surface's place in the area too.
    QImage drawn(const QString &media, bool gpu, QRect *place)
    {
        // Set before the window is built; the casts further down check that the surface asked for
        // is the one in use.
        Config::instance()->set(QStringLiteral("vgpu"), gpu ? 1 : 0);
        Win win(vltest::winParts());
        win.resize(900, 600);
        win.show();
        if (!QTest::qWaitForWindowExposed(&win))
            return QImage();
        static int counter = 0;
        const QString course = vltest::scratchDir(QStringLiteral("course"));
        // The id must differ from row to row, hence the static counter. The first is 5afe01 padded
        // on the left with zeros to 24 hex digits, which makes 12 bytes.
        const QByteArray mid = QByteArray::fromHex(QByteArray::number(0x5afe00 + ++counter, 16).rightJustified(24, '0'));
        const QString path = vltest::placeLesson(media, course, mid);
        WMain *area = win.mainArea();
        area->prepareCourse(course + QStringLiteral("/data"), QString());
        auto item = std::make_shared<LessonItem>();
        // The same id the file was placed under, and the size is read from the placed file rather
        // than assumed.
        item->id = mid;
        item->size = QFile(path).size();
        item->folder = course;
        vltest::QueuedSpy stopped(win.engine(), &Engine::Stopped);
        win.session()->play(item);
        QImage image;
        if (gpu) {
            // With the other surface in place the cast gives null, the wait is skipped and the
            // image stays null, so the row fails instead of silently testing the wrong surface.
            auto *surface = dynamic_cast<MVideoG *>(area->video());
            if (surface && QTest::qWaitFor([&] { return surface->frame() != nullptr; }, kPlayTimeoutMs)) {
                image = surface->grabFramebuffer();
                *place = surface->geometry();
            }
        } else {
            auto *surface = dynamic_cast<MVideoC *>(area->video());
            if (surface && QTest::qWaitFor([&] { return surface->frame() != nullptr; }, kPlayTimeoutMs)) {
                image = surface->grab().toImage();
                *place = surface->geometry();
            }
        }
        // Runs while the window still exists, also when no picture came. The image grabbed before
        // it outlives both, and a null one stays null through the conversion below.
        win.engine()->stop(true, false);
        return image.convertToFormat(QImage::Format_RGB32);
    }

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("PULSE_SERVER") || qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs the X server and PulseAudio null sink of the test session (run scripts/test.sh)");
        QCOMPARE(openDatabase(), int(DbOk));
        Config::instance()->load();
        // A skip here skips the whole class, the painter rows included.
        QOpenGLContext probe;
        if (!probe.create())
            QSKIP("no OpenGL on this display");
    }

    // A GPU row leaves the setting at 1.
    void cleanupTestCase() { Config::instance()->set(QStringLiteral("vgpu"), 0); }

    void cards_data()
    {
        QTest::addColumn<QString>("media");
        QTest::addColumn<bool>("gpu");
        QTest::addColumn<int>("kind"); // 0 bars, 1 black, 2 white
        const struct
        {
            const char *row;
            QString name, source, size, pixFmt;
            QStringList extra;
            int kind;
        } cards[] = {
            {"8-bit 4:2:0 limited, SD", "bars_sd.mp4", "smptebars", "640x360", "yuv420p", {}, 0},
            {"8-bit 4:2:0 limited, HD", "bars_hd.mp4", "smptehdbars", "1280x720", "yuv420p", {}, 0},
            {"SD naming BT.709", "bars_709.mp4", "smptebars", "640x360", "yuv420p",
             {QStringLiteral("-colorspace"), QStringLiteral("bt709")}, 0},
            {"full range", "bars_full.mp4", "smptebars", "640x360", "yuvj420p", {}, 0},
            {"10-bit", "bars_10.mp4", "smptebars", "640x360", "yuv420p10le", {}, 0},
            {"odd width 853", "bars_853.mkv", "smptebars", "853x480", "yuv420p", {}, 0},
            {"4:4:4", "bars_444.mp4", "smptebars", "640x360", "yuv444p", {}, 0},
            {"black card", "black.mp4", "color=c=black", "640x360", "yuv420p", {}, 1},
            {"white card", "white.mp4", "color=c=white", "640x360", "yuv420p", {}, 2},
        };
        // Each clip is made once and serves two rows, so nine cards give eighteen rows. A clip
        // that could not be made still gets its rows, which then fail in cards().
        for (const auto &c : cards) {
            const QString file = card(c.name, c.source, c.size, c.pixFmt, c.extra);
            for (bool gpu : {false, true})
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(c.row), gpu ? "GPU" : "painter")))
                    << file << gpu << c.kind;
        }
    }

    // Both surfaces draw each card as FFmpeg converts it, within a few levels; black comes out
    // black and white white (video black is code 16 and white 235, not 0 and 255).
    void cards()
    {
        QFETCH(QString, media);
        QFETCH(bool, gpu);
        QFETCH(int, kind);
        QVERIFY(!media.isEmpty());
        QRect place;
        const QImage image = drawn(media, gpu, &place);
        QVERIFY(!image.isNull());
        // The picture must be grabbed pixel for pixel at the surface's size; a scaled grab would
        // not match the geometry.
        QCOMPARE(image.size(), place.size());
        // Plain cards are held to fixed limits instead of the reference. Limited-range levels
        // drawn without expansion would give about 16 for black and 235 for white, outside the
        // limits of 3 and 252.
        if (kind != 0) {
            for (const QPoint &p : barMiddles(image.size())) {
                const QRgb c = image.pixel(p);
                if (kind == 1)
                    QVERIFY2(qMax(qRed(c), qMax(qGreen(c), qBlue(c))) <= 3, qPrintable(rgb(c)));
                else
                    QVERIFY2(qMin(qRed(c), qMin(qGreen(c), qBlue(c))) >= 252, qPrintable(rgb(c)));
            }
            return;
        }
        const QImage expected = reference(media, image.size());
        QVERIFY(!expected.isNull());
        for (const QPoint &p : barMiddles(image.size()))
            QVERIFY2(distance(image.pixel(p), expected.pixel(p)) <= kTolerance,
                     qPrintable(QStringLiteral("at %1,%2: %3, expected %4").arg(p.x()).arg(p.y())
                                    .arg(rgb(image.pixel(p)), rgb(expected.pixel(p)))));
    }

    void geometry_data()
    {
        QTest::addColumn<QString>("shape");
        QTest::addColumn<bool>("gpu");
        for (bool gpu : {false, true}) {
            const char *surface = gpu ? "GPU" : "painter";
            QTest::newRow(qPrintable(QStringLiteral("turned, %1").arg(QLatin1String(surface)))) << "turned" << gpu;
            QTest::newRow(qPrintable(QStringLiteral("anamorphic, %1").arg(QLatin1String(surface)))) << "anamorphic" << gpu;
        }
    }

    // A phone recording whose display matrix asks for a quarter turn shows upright and
    // portrait; a 720 x 576 picture of 64:45 pixels shows 16:9.
    void geometry()
    {
        QFETCH(QString, shape);
        QFETCH(bool, gpu);
        QString file;
        if (shape == QLatin1String("turned")) {
            // Red fills only the top-left quarter of a blue picture, so its place after playing
            // tells which way the picture was turned.
            const QString stored = vltest::makeMediaWith(
                QStringLiteral("stored.mp4"),
                {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                 QStringLiteral("color=c=blue:s=320x180:r=25:d=1,drawbox=x=0:y=0:w=160:h=90:color=red:t=fill"),
                 QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
                 QStringLiteral("-f"), QStringLiteral("mp4")});
            // The stream is copied, not encoded again: the stored pixels stay landscape and only
            // the container asks for the turn.
            file = vltest::makeMediaWith(QStringLiteral("turned.mp4"),
                                         {QStringLiteral("-i"), stored, QStringLiteral("-c"), QStringLiteral("copy"),
                                          QStringLiteral("-metadata:s:v"), QStringLiteral("rotate=90"), QStringLiteral("-f"),
                                          QStringLiteral("mp4")});
        } else {
            file = card(QStringLiteral("anamorphic.mp4"), QStringLiteral("testsrc2"), QStringLiteral("720x576"),
                        QStringLiteral("yuv420p"), {QStringLiteral("-vf"), QStringLiteral("setsar=64/45")});
        }
        QVERIFY(!file.isEmpty());
        QRect place;
        const QImage image = drawn(file, gpu, &place);
        QVERIFY(!image.isNull());
        // Taken from the widget's geometry, so the surface itself must have the picture's shape.
        // The tolerance of 0.01 below leaves room for rounding to whole pixels.
        const double aspect = double(place.width()) / place.height();
        if (shape == QLatin1String("turned")) {
            // Expects 0.5625; a picture left unturned would give about 1.78.
            QVERIFY2(qAbs(aspect - 180.0 / 320.0) < 0.01, qPrintable(QString::number(aspect)));
            // Upright as FFmpeg's own players show it: the stored top-left quarter at the bottom left.
            const auto isRed = [](QRgb c) { return qRed(c) > 200 && qBlue(c) < 60; };
            QVERIFY(isRed(image.pixel(image.width() / 4, image.height() * 3 / 4)));
            // Red here would mean an unturned picture, and red at the bottom right a half turn. A
            // quarter turn the other way puts red at the top right and already fails the check
            // above.
            QVERIFY(!isRed(image.pixel(image.width() / 4, image.height() / 4)));
            QVERIFY(!isRed(image.pixel(image.width() * 3 / 4, image.height() * 3 / 4)));
        } else {
            // 720 x 64 / 45 is 1024, and 1024:576 is about 1.78. Ignoring the pixel shape would
            // give 1.25.
            QVERIFY2(qAbs(aspect - 16.0 / 9.0) < 0.01, qPrintable(QString::number(aspect)));
        }
    }
};

VL_TEST_MAIN(TestSurfaces)
#include "tst_surfaces.moc"
