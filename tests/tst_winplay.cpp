// A lesson played by the real engine into the window: real FFmpeg on a file made by the
// ffmpeg tool, sound through the test session's PulseAudio null sink, pictures on the
// painter surface, the footer following the engine's reports.
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QWindow>

#include "chrome/ltime.h"
#include "chrome/stylesheet.h"
#include "chrome/wfoot.h"
#include "chrome/wmain.h"
#include "core/config.h"
#include "core/course.h"
#include "core/database.h"
#include "core/lessonsession.h"
#include "platform/mediakeys.h"
#include "platform/platform.h"
#include "player/decoder.h"
#include "tests/support/media.h"
#include "tests/support/queuedspy.h"
#include "tests/support/testenv.h"
#include "views/merror.h"
#include "views/mvideo.h"
#include "views/mvideog.h"
#include "window/win.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

namespace {
// Generous bound for a lesson of a few seconds to start and play through.
constexpr int kPlayTimeoutMs = 30000;
constexpr int kLessonSeconds = 4;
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
        Win win;
        QVERIFY(win.decoder());
        const QString course = vltest::scratchDir(QStringLiteral("course"));
        const QByteArray mid = QByteArray::fromHex("0123456789abcdef01234567");
        const QString path = vltest::placeLesson(m_media, course, mid);
        QVERIFY(!path.isEmpty());
        WMain *area = win.mainArea();
        area->prepareCourse(course + QStringLiteral("/data"), QString());
        auto item = lessonItem(course, mid, QFile(path).size());
        item->chapters = {{QStringLiteral("اول"), 0}, {QStringLiteral("دوم"), 2}};
        vltest::QueuedSpy stopped(win.decoder(), &Decoder::Stopped);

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
        auto win = std::make_unique<Win>();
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
        Win win;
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
        QCOMPARE(win.decoder()->painterFrames(), !gpu);
        vltest::QueuedSpy stopped(win.decoder(), &Decoder::Stopped);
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
        win.decoder()->stop(false, false);
        QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, kPlayTimeoutMs);
    }

    void brokenFileShowsThePlaybackError()
    {
        Win win;
        const QString course = vltest::scratchDir(QStringLiteral("broken"));
        const QByteArray mid = QByteArray::fromHex("00000000000000000000beef");
        QFile file(course + QLatin1Char('/') + vltest::lessonStem(mid) + QStringLiteral(".velt"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(64 * 1024, 'x'));
        file.close();
        vltest::QueuedSpy errors(win.decoder(), &Decoder::Error);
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
