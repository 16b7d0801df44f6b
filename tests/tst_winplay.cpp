// A lesson played by the real engine into the window: real FFmpeg on a file made by the
// ffmpeg tool, sound through the test session's PulseAudio null sink, pictures on the
// painter surface, the footer following the engine's reports.
#include <QApplication>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QWindow>

#include "chrome/ltime.h"
#include "chrome/stylesheet.h"
#include "chrome/wfoot.h"
#include "chrome/wmain.h"
#include "chrome/wslider.h"
#include "core/config.h"
#include "core/course.h"
#include "core/database.h"
#include "core/lessonsession.h"
#include "core/refresh.h"
#include "platform/mediakeys.h"
#include "platform/platform.h"
#include "player/engine.h"
#include "tests/support/media.h"
#include "tests/support/queuedspy.h"
#include "tests/support/refserver.h"
#include "tests/support/testenv.h"
#include "views/merror.h"
#include "views/mimage.h"
#include "views/mload.h"
#include "views/mvideo.h"
#include "views/mvideog.h"
#include "tests/support/winparts.h"
#include "window/win.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

namespace {
// Generous bound for a lesson of a few seconds to start and play through.
constexpr int kPlayTimeoutMs = 30000;
constexpr int kLessonSeconds = 4;
// A lesson whose keyframes lie ten seconds apart, at a size that takes a while to decode.
constexpr int kFarKeysSeconds = 12;
constexpr int kFarKeysInterval = 10;

// Counts the times a view was shown and hidden (a ring may come and go between two looks).
class ShowCount : public QObject
{
public:
    explicit ShowCount(QWidget *view) { view->installEventFilter(this); }
    int shown = 0;
    int hidden = 0;

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Show)
            ++shown;
        else if (e->type() == QEvent::Hide)
            ++hidden;
        return false;
    }
};
} // namespace

class TestWinPlay : public QObject
{
    Q_OBJECT
    QString m_media;

    // A lesson item as the course page holds it, for the file placed in folder.
    static std::shared_ptr<LessonItem> lessonItem(const QString &folder, const QByteArray &mid, qint64 size)
    {
        auto item = std::make_shared<LessonItem>();
        item->id = mid;
        item->size = size;
        item->folder = folder;
        item->name = QStringLiteral("درس آزمایشی");
        item->seconds = kLessonSeconds;
        return item;
    }

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
            QSKIP("needs the PulseAudio null sink of the test session (run scripts/test.sh)");
        QCOMPARE(openDatabase(), int(DbOk));
        Config::instance()->load();
        qApp->setStyleSheet(globalStyleSheet());
        m_media = vltest::makeMedia({QStringLiteral("winplay.mp4"), kLessonSeconds, QStringLiteral("640x360")});
        QVERIFY(!m_media.isEmpty());
    }

    void lessonPlaysIntoTheWindow()
    {
        Win win(vltest::winParts());
        QVERIFY(win.engine());
        const QString course = vltest::scratchDir(QStringLiteral("course"));
        const QByteArray mid = QByteArray::fromHex("0123456789abcdef01234567");
        const QString path = vltest::placeLesson(m_media, course, mid);
        QVERIFY(!path.isEmpty());
        WMain *area = win.mainArea();
        area->prepareCourse(course + QStringLiteral("/data"), QString());
        auto item = lessonItem(course, mid, QFile(path).size());
        item->chapters = {{QStringLiteral("اول"), 0}, {QStringLiteral("دوم"), 2}};
        vltest::QueuedSpy stopped(win.engine(), &Engine::Stopped);

        // The window's own route: the session picks the file and hands the engine the job.
        win.session()->play(item);
        QTRY_VERIFY_WITH_TIMEOUT(area->lessonLoaded(), kPlayTimeoutMs);
        QVERIFY(!area->foot()->isHidden());
        QCOMPARE(Platform::keepAwake(), Platform::Awake::Display); // a video in a visible window
        QCOMPARE(win.mediaKeys()->status(), MediaKeys::Status::Playing);

        // Pictures reach the painter surface, scaled to the area with the lesson's aspect.
        auto *surface = dynamic_cast<MVideoC *>(area->video());
        QVERIFY(surface);
        QVERIFY(!surface->isHidden());
        QTRY_VERIFY_WITH_TIMEOUT(surface->frame() != nullptr, kPlayTimeoutMs);
        QCOMPARE(surface->geometry(), WMain::videoRect(area->size(), QSize(640, 360)));
        QVERIFY(qAbs(surface->frame()->width - surface->width()) <= 2);
        QVERIFY(qAbs(surface->frame()->height - surface->height()) <= 2);

        // The footer follows Playing: slider, time and chapter.
        QTRY_VERIFY_WITH_TIMEOUT(area->foot()->seekSlider()->value() >= 2, kPlayTimeoutMs);
        QCOMPARE(area->foot()->seekSlider()->maximum(), kLessonSeconds);
        QVERIFY(area->foot()->timeLabel()->text().endsWith(QStringLiteral("/04")));
        QCOMPARE(area->foot()->chapterLabel()->text(), QStringLiteral("دوم"));

        // Space pauses and plays through the controller; Paused reaches the footer and the media key.
        QTest::keyClick(&win, Qt::Key_Space);
        QCOMPARE(win.mediaKeys()->status(), MediaKeys::Status::Paused);
        QCOMPARE(Platform::keepAwake(), Platform::Awake::Nothing);
        QTest::keyClick(&win, Qt::Key_Space);
        QCOMPARE(win.mediaKeys()->status(), MediaKeys::Status::Playing);

        // The end of the lesson clears the surface and hides the footer.
        QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, kPlayTimeoutMs);
        // The spy hears Stopped in the engine's thread; the window gets it queued.
        QTRY_VERIFY(!area->lessonLoaded());
        QVERIFY(area->foot()->isHidden());
        QVERIFY(surface->frame() == nullptr);
        QCOMPARE(win.mediaKeys()->status(), MediaKeys::Status::Stopped);
    }

    // A window closed while the engine's pictures wait in its event queue hands them to its
    // surface before it goes (each one is its receiver's to free). The sanitized pass checks
    // the hand-over for use after free; a lost picture shows in the end-to-end tests' leak check
    // (this binary runs without it: Mesa).
    void closedWithPicturesQueued()
    {
        auto win = std::make_unique<Win>(vltest::winParts());
        const QString course = vltest::scratchDir(QStringLiteral("queued"));
        const QByteArray mid = QByteArray::fromHex("0123456789abcdef01234568");
        const QString path = vltest::placeLesson(m_media, course, mid);
        QVERIFY(!path.isEmpty());
        WMain *area = win->mainArea();
        area->prepareCourse(course + QStringLiteral("/data"), QString());
        win->session()->play(lessonItem(course, mid, QFile(path).size()));
        auto *surface = dynamic_cast<MVideoC *>(area->video());
        QVERIFY(surface);
        QTRY_VERIFY_WITH_TIMEOUT(surface->frame() != nullptr, kPlayTimeoutMs);
        // The UI thread is busy while the player hands out about ten pictures.
        QThread::msleep(350);
        win.reset();
    }

    // "Render Video Using GPU" picks the surface the next course builds, and the engine hands
    // each surface what it draws: scaled RGB to the painter, the decoded YUV picture to the GPU.
    void surfaceFollowsTheGpuSetting_data()
    {
        QTest::addColumn<bool>("gpu");
        QTest::addColumn<bool>("late"); // chosen after the window was shown as a raster one
        QTest::newRow("painter") << false << false;
        QTest::newRow("GPU") << true << false;
        QTest::newRow("GPU chosen while running") << true << true;
    }

    void surfaceFollowsTheGpuSetting()
    {
        QFETCH(bool, gpu);
        QFETCH(bool, late);
        Config::instance()->set(QStringLiteral("vgpu"), gpu && !late ? 1 : 0);
        auto restore = qScopeGuard([] { Config::instance()->set(QStringLiteral("vgpu"), 0); });
        Win win(vltest::winParts());
        win.resize(900, 600);
        win.show();
        QVERIFY(QTest::qWaitForWindowExposed(&win));
        // Without the GPU surface the window needs no OpenGL (and loads no graphics driver).
        QCOMPARE(win.windowHandle()->surfaceType(), gpu && !late ? QSurface::RasterGLSurface : QSurface::RasterSurface);
        if (late)
            Config::instance()->set(QStringLiteral("vgpu"), 1);
        const QString course = vltest::scratchDir(QString::fromLatin1(QTest::currentDataTag()));
        const QByteArray mid = QByteArray::fromHex(late ? "0123456789abcdef0123fffd" : gpu ? "0123456789abcdef0123ffff" : "0123456789abcdef0123fffe");
        const QString path = vltest::placeLesson(m_media, course, mid);
        QVERIFY(!path.isEmpty());
        WMain *area = win.mainArea();
        area->prepareCourse(course + QStringLiteral("/data"), QString());
        QCOMPARE(area->painterSurface(), !gpu);
        QCOMPARE(win.engine()->painterFrames(), !gpu);
        vltest::QueuedSpy stopped(win.engine(), &Engine::Stopped);
        win.session()->play(lessonItem(course, mid, QFile(path).size()));
        if (gpu) {
            auto *surface = dynamic_cast<MVideoG *>(area->video());
            QVERIFY(surface);
            QTRY_VERIFY_WITH_TIMEOUT(surface->frame() != nullptr, kPlayTimeoutMs);
            QCOMPARE(surface->frame()->format, int(AV_PIX_FMT_YUV420P));
            QCOMPARE(surface->frame()->width, 640); // the GPU scales: the picture comes as decoded
            QCOMPARE(win.windowHandle()->surfaceType(), QSurface::RasterGLSurface);
            QVERIFY(win.isVisible());
            QTRY_VERIFY(surface->grabFramebuffer().pixel(surface->width() / 2, surface->height() / 2) != qRgb(0, 0, 0));
        } else {
            auto *surface = dynamic_cast<MVideoC *>(area->video());
            QVERIFY(surface);
            QTRY_VERIFY_WITH_TIMEOUT(surface->frame() != nullptr, kPlayTimeoutMs);
            QCOMPARE(surface->frame()->format, int(AV_PIX_FMT_YUV420P)); // converted as it is drawn
            QVERIFY(qAbs(surface->frame()->width - surface->width()) <= 2);
            QTRY_VERIFY(surface->grab().toImage().pixel(surface->width() / 2, surface->height() / 2) != qRgb(0, 0, 0));
            QCOMPARE(surface->frame()->width % 2, 0);
            QCOMPARE(surface->frame()->height % 2, 0);
        }
        win.engine()->stop(false, false);
        QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, kPlayTimeoutMs);
    }

    // A seek that has to decode from a keyframe far before its target shows the loading ring
    // while it does, and the ring goes when the target's picture is there; a seek that lands
    // on a keyframe shows none. (The notice delay is 0 here, so any decoding towards the
    // target shows it, however fast the machine.)
    void longSeekShowsTheRing_data()
    {
        QTest::addColumn<int>("target");
        QTest::addColumn<bool>("ring");
        QTest::newRow("far after a keyframe") << kFarKeysInterval - 1 << true;
        QTest::newRow("on a keyframe") << kFarKeysInterval << false;
    }

    void longSeekShowsTheRing()
    {
        QFETCH(int, target);
        QFETCH(bool, ring);
        vltest::MediaSpec spec{QStringLiteral("farkeys.mp4"), kFarKeysSeconds, QStringLiteral("1280x720")};
        spec.keyframeSeconds = kFarKeysInterval;
        const QString media = vltest::makeMedia(spec);
        QVERIFY(!media.isEmpty());
        Win win(vltest::winParts());
        win.resize(900, 600);
        win.show();
        QVERIFY(QTest::qWaitForWindowExposed(&win));
        win.engine()->setSeekNoticeDelay(0);
        const QString course = vltest::scratchDir(QStringLiteral("farkeys"));
        const QByteArray mid = QByteArray::fromHex(ring ? "0123456789abcdef0123aaa1" : "0123456789abcdef0123aaa2");
        const QString path = vltest::placeLesson(media, course, mid);
        QVERIFY(!path.isEmpty());
        WMain *area = win.mainArea();
        area->prepareCourse(course + QStringLiteral("/data"), QString());
        auto item = lessonItem(course, mid, QFile(path).size());
        item->seconds = kFarKeysSeconds;
        vltest::QueuedSpy stopped(win.engine(), &Engine::Stopped), playing(win.engine(), &Engine::Playing);
        win.session()->play(item);
        QTRY_VERIFY_WITH_TIMEOUT(area->lessonLoaded(), kPlayTimeoutMs);
        auto *surface = dynamic_cast<MVideoC *>(area->video());
        QVERIFY(surface);
        QTRY_VERIFY_WITH_TIMEOUT(surface->frame() != nullptr, kPlayTimeoutMs);
        QVERIFY(area->loadView()->isHidden());

        ShowCount load(area->loadView());
        playing.clear();
        area->foot()->seekSlider()->setValue(target); // as a click on the slider
        // The first report after the seek: the second of the sound that spans the target.
        const auto landed = [&] {
            for (const auto &args : playing)
                if (args.at(1).toBool())
                    return qAbs(args.at(0).toInt() - target) <= 1;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(landed(), kPlayTimeoutMs);
        if (ring) {
            QTRY_VERIFY_WITH_TIMEOUT(load.shown > 0, kPlayTimeoutMs);
            // Gone once the target's picture is decoded, and not back while the lesson plays on.
            QTRY_VERIFY_WITH_TIMEOUT(area->loadView()->isHidden(), kPlayTimeoutMs);
            QCOMPARE(load.shown, 1);
        } else {
            QTest::qWait(300);
            QCOMPARE(load.shown, 0);
        }
        win.engine()->stop(false, false);
        QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, kPlayTimeoutMs);
        QVERIFY(area->loadView()->isHidden());
    }

    // A sound lesson shows its own cover picture where it has one, and the course's picture
    // where it has none.
    void soundLessonShowsItsCover_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("cover");
        QTest::addColumn<QByteArray>("mid");
        QTest::newRow("m4a with a cover") << "m4a" << true << QByteArray("0123456789abcdef0123ccc1");
        QTest::newRow("mp3 with an ID3 cover") << "mp3" << true << QByteArray("0123456789abcdef0123ccc3");
        QTest::newRow("no cover") << "m4a" << false << QByteArray("0123456789abcdef0123ccc2");
    }

    void soundLessonShowsItsCover()
    {
        QFETCH(QString, kind);
        QFETCH(bool, cover);
        QFETCH(QByteArray, mid);
        QString media;
        if (kind == QLatin1String("mp3")) {
            media = vltest::makeMediaWith(
                QStringLiteral("withcover.mp3"),
                {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=frequency=440:sample_rate=44100"),
                 QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("color=c=teal:size=300x300"),
                 QStringLiteral("-map"), QStringLiteral("0:a"), QStringLiteral("-map"), QStringLiteral("1:v"),
                 QStringLiteral("-frames:v"), QStringLiteral("1"), QStringLiteral("-c:a"), QStringLiteral("libmp3lame"),
                 QStringLiteral("-c:v"), QStringLiteral("mjpeg"), QStringLiteral("-disposition:v:0"), QStringLiteral("attached_pic"),
                 QStringLiteral("-id3v2_version"), QStringLiteral("3"), QStringLiteral("-t"), QString::number(kLessonSeconds),
                 QStringLiteral("-f"), QStringLiteral("mp3")});
        } else {
            vltest::MediaSpec spec{cover ? QStringLiteral("withcover.mp4") : QStringLiteral("sound.mp4"), kLessonSeconds};
            spec.coverArt = cover;
            media = vltest::makeMedia(spec);
        }
        QVERIFY(!media.isEmpty());
        Win win(vltest::winParts());
        const QString course = vltest::scratchDir(QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')));
        mid = QByteArray::fromHex(mid);
        const QString path = vltest::placeLesson(media, course, mid);
        QVERIFY(!path.isEmpty());
        // The course's picture: 64 x 48, red.
        QVERIFY(QDir().mkpath(course + QStringLiteral("/data")));
        QImage coursePicture(64, 48, QImage::Format_RGB32);
        coursePicture.fill(Qt::red);
        QVERIFY(coursePicture.save(course + QStringLiteral("/data/course.png")));
        WMain *area = win.mainArea();
        area->prepareCourse(course + QStringLiteral("/data"), QStringLiteral("course.png"));
        vltest::QueuedSpy stopped(win.engine(), &Engine::Stopped);
        win.session()->play(lessonItem(course, mid, QFile(path).size()));
        QTRY_VERIFY_WITH_TIMEOUT(area->lessonLoaded(), kPlayTimeoutMs);
        MImage *image = area->imageView();
        QVERIFY(!image->isHidden());
        const QImage shown = image->picture().toImage();
        const QColor middle = shown.pixelColor(shown.width() / 2, shown.height() / 2);
        if (cover) {
            QCOMPARE(shown.size(), QSize(300, 300)); // the teal square the file carries
            QVERIFY2(middle.green() > 100 && middle.blue() > 100 && middle.red() < 60, qPrintable(middle.name()));
        } else {
            QCOMPARE(shown.size(), QSize(64, 48));
            QCOMPARE(middle, QColor(Qt::red));
        }
        win.engine()->stop(false, false);
        QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, kPlayTimeoutMs);
        // After the lesson the course's picture again.
        QTRY_COMPARE(image->picture().size(), QSize(64, 48));
    }

    // A streamed lesson: a jump key whose target lies beyond the downloaded part is not taken,
    // and the slider's available part blinks to say so; a jump within it does not blink.
    void jumpBeyondTheDownloadBlinks()
    {
        if (!vltest::RefServer::available())
            QSKIP("needs the test network namespace with the reference server (run scripts/test.sh)");
        const QByteArray lid = QByteArray::fromHex("5f1e0a0b0c0d0e0f101112aa");
        const QByteArray cid = QByteArray::fromHex("6a6b6c6d6e6f7071727374aa");
        const QByteArray mid = QByteArray::fromHex("0123456789abcdef0123bbb1");
        const QString access = QStringLiteral("0123456789abcdef0123456789abcdaa");
        const QString media = vltest::makeMedia({QStringLiteral("streamed.mp4"), 20, QStringLiteral("640x360"), true, 30,
                                                 QStringLiteral("2M")});
        QVERIFY(!media.isEmpty());
        QFile source(media);
        QVERIFY(source.open(QIODevice::ReadOnly));
        const QByteArray bytes = source.readAll();
        const QString fileName = vltest::lessonStem(mid) + QStringLiteral(".velt");
        const QJsonObject info{{"name", "Streaming"}, {"access", access}};
        const QJsonArray data{QJsonObject{{"type", "vid"}, {"_id", QString::fromLatin1(mid.toHex())}, {"name", "Lesson"},
                                          {"stat", 1}, {"size", QJsonArray{bytes.size(), 0}}}};
        const QJsonObject courseFile{{"lid", QString::fromLatin1(lid.toHex())}, {"cid", QString::fromLatin1(cid.toHex())},
                                     {"access", access}, {"stamp", 1}, {"refresh_status", 0}, {"info", info}, {"data", data}};
        const QString content = vltest::scratchDir(QStringLiteral("content"));
        QVERIFY(vltest::RefServer::writeCourse(content, QStringLiteral("winplay"), courseFile, {{fileName, bytes}}));
        vltest::RefServer server;
        QVERIFY2(server.start(content), qPrintable(server.errorString()));
        // Slower than the lesson plays: the downloaded part stays only a little ahead.
        QVERIFY(server.setFaults({QJsonObject{{"host", "dl*"}, {"action", "throttle"}, {"rate", 150000}, {"count", 0}}}));

        Win win(vltest::winParts());
        const QString course = vltest::scratchDir(QStringLiteral("streamed"));
        win.session()->setCourse(lid, downloadBase(lid, cid, info));
        WMain *area = win.mainArea();
        area->prepareCourse(course + QStringLiteral("/data"), QString());
        auto item = lessonItem(course, mid, bytes.size());
        item->seconds = 20;
        vltest::QueuedSpy stopped(win.engine(), &Engine::Stopped);
        win.session()->play(item);
        QTRY_VERIFY_WITH_TIMEOUT(area->lessonLoaded(), kPlayTimeoutMs);
        WSlider *slider = area->foot()->seekSlider();
        QTRY_VERIFY_WITH_TIMEOUT(win.engine()->playableLimit() >= 0, kPlayTimeoutMs);
        QVERIFY(win.engine()->playableLimit() < win.engine()->position() + 10);
        QVERIFY(!slider->flashing());

        QTest::keyClick(&win, Qt::Key_Left); // back from the start: within the lesson
        QVERIFY(!slider->flashing());
        QTest::keyClick(&win, Qt::Key_Right);
        QVERIFY(slider->flashing());
        QTRY_VERIFY(!slider->flashing()); // a short blink, not a lasting mark
        win.engine()->stop(false, false);
        QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, kPlayTimeoutMs);
    }

    void brokenFileShowsThePlaybackError()
    {
        Win win(vltest::winParts());
        const QString course = vltest::scratchDir(QStringLiteral("broken"));
        const QByteArray mid = QByteArray::fromHex("00000000000000000000beef");
        QFile file(course + QLatin1Char('/') + vltest::lessonStem(mid) + QStringLiteral(".velt"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(64 * 1024, 'x'));
        file.close();
        vltest::QueuedSpy errors(win.engine(), &Engine::Error);
        win.session()->play(lessonItem(course, mid, file.size()));
        QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 1, kPlayTimeoutMs);
        MError *view = win.mainArea()->errorView();
        QTRY_VERIFY(!view->isHidden());
        const int code = errors.at(0).at(0).toInt();
        QCOMPARE(view->messageLabel()->text(), MError::row(code, errors.at(0).at(1).toInt(), QString()).message);
        QVERIFY(!view->retryButton()->isHidden());
    }
};

VL_TEST_MAIN(TestWinPlay)
#include "tst_winplay.moc"
