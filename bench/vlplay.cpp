// The whole program for the benchmark: the real window (start-up as the program's, then the
// lesson played through the window's own lesson route) showing one local lesson file, with the
// sidebar closed at a window size or full screen, on the painter or the GPU surface. Prints
// when the first picture was painted, how many were painted, and with --av the A/V offset
// measured where the surface paints each picture against the sound reaching the null sink.
// CPU time and peak memory are read by the caller (/usr/bin/time). Not part of the program:
// the program itself reads no arguments.
//
//   vlplay FILE [--gpu] [--fullscreen] [--size WxH] [--speed S] [--av] [--stream BASE]
//              [--commands] [--wait] [--courses]
//
// Hooks for the benchmark's screen clock (bench/vlwatch.cpp), which times what appears on the
// screen from the moment it sends a command:
//   --commands  lines on stdin are obeyed: "play" (the lesson, through the same route as at
//               start), "seek SECOND" (as the slider: exact), "quit" (closes the window)
//   --wait      with --commands: the window starts without the lesson, which waits for "play"
//               (standing in for the click on it)
//   --courses   the window starts as the program's does, sidebar and courses page open, and no
//               lesson; it waits for "quit" (or ends after kCoursesMs)
//   --stream    the lesson's file is taken as empty and streamed from the lesson servers under
//               BASE (inside the test network namespace), as in vlbench
//
// FILE must be named by a 24-digit hexadecimal media id (the lesson file rule); run it with a
// scratch HOME, since it opens the program's database there.
#include <QElapsedTimer>
#include <QEvent>
#include <QFileInfo>
#include <QFontDatabase>
#include <QIcon>
#include <QScreen>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>
#include <QThread>
#include <QTranslator>

#include <algorithm>

#include <cstdio>

#include <unistd.h>

#include "app/veltorin.h"
#include "chrome/stylesheet.h"
#include "chrome/wmain.h"
#include "core/config.h"
#include "core/course.h"
#include "core/database.h"
#include "core/graphics.h"
#include "core/lessonsession.h"
#include "player/engine.h"
#include "player/ffmpeg.h"
#include "player/player.h"
#include "tests/support/sinkcapture.h"
#include "views/mvideo.h"
#include "views/mvideog.h"
#include "library/wside.h"
#include "tests/support/winparts.h"
#include "window/win.h"

namespace {
// The courses page alone: long enough for any first paint, short enough if nobody says "quit".
constexpr int kCoursesMs = 20000;

// Watches the surface's paint events: the first painting of each picture is when it is shown.
class PaintWatch : public QObject
{
public:
    explicit PaintWatch(MVideo *surface) : m_surface(surface) { surface->widget()->installEventFilter(this); }

    QVector<vltest::Shown> shown;
    double firstWall = -1;
    QSize surfaceSize; // when the first picture was painted

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() != QEvent::Paint)
            return false;
        const AVFrame *frame = nullptr;
        if (auto *c = dynamic_cast<MVideoC *>(m_surface))
            frame = c->frame();
        else if (auto *g = dynamic_cast<MVideoG *>(m_surface))
            frame = g->frame();
        if (!frame || frame == m_last)
            return false;
        m_last = frame;
        const double wall = Player::wallSeconds();
        if (firstWall < 0) {
            firstWall = wall;
            surfaceSize = m_surface->widget()->size();
        }
        shown.push_back({wall, frame->pts * av_q2d(frame->time_base)});
        return false;
    }

private:
    MVideo *m_surface;
    const AVFrame *m_last = nullptr;
};
} // namespace

int main(int argc, char *argv[])
{
    const double processStart = Player::wallSeconds();
    QCoreApplication::setApplicationName(QStringLiteral("Veltorin"));
    QCoreApplication::setApplicationVersion(QStringLiteral("5.0.3.24"));
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    const int db = openDatabase();
    applyGraphicsInterface();
    Veltorin app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty() || db != DbOk) {
        fprintf(stderr,
                "usage: vlplay FILE [--gpu] [--fullscreen] [--size WxH] [--speed S] [--av] [--stream BASE] [--commands] "
                "[--wait] [--courses] (database %d)\n",
                db);
        return 2;
    }
    const QFileInfo file(args.takeFirst());
    bool gpu = false, fullScreen = false, measure = false, commands = false, waitForPlay = false, coursesOnly = false;
    QString streamBase;
    QSize size(900, 600);
    double speed = 1.0;
    while (!args.isEmpty()) {
        const QString a = args.takeFirst();
        if (a == QLatin1String("--gpu"))
            gpu = true;
        else if (a == QLatin1String("--fullscreen"))
            fullScreen = true;
        else if (a == QLatin1String("--av"))
            measure = true;
        else if (a == QLatin1String("--commands"))
            commands = true;
        else if (a == QLatin1String("--wait"))
            waitForPlay = true;
        else if (a == QLatin1String("--courses"))
            coursesOnly = true;
        else if (a == QLatin1String("--stream") && !args.isEmpty())
            streamBase = args.takeFirst();
        else if (a == QLatin1String("--size") && !args.isEmpty()) {
            const QStringList wh = args.takeFirst().split(QLatin1Char('x'));
            size = QSize(wh.value(0).toInt(), wh.value(1).toInt());
        } else if (a == QLatin1String("--speed") && !args.isEmpty())
            speed = args.takeFirst().toDouble();
    }
    const QByteArray mid = QByteArray::fromHex(file.completeBaseName().toLatin1());
    if (mid.size() != 12) {
        fprintf(stderr, "the file must be named by a 24-digit hexadecimal media id\n");
        return 2;
    }

    // Start-up as the program's own.
    QFontDatabase::addApplicationFont(QStringLiteral(":/font/fn.ttf"));
    QFontDatabase::addApplicationFont(QStringLiteral(":/font/fb.ttf"));
    QTranslator translator;
    if (translator.load(QStringLiteral(":/qm/fa.qm")))
        app.installTranslator(&translator);
    app.setStyleSheet(globalStyleSheet());
    Config::instance()->load();
    Config::instance()->set(QStringLiteral("vgpu"), gpu ? 1 : 0);

    vltest::SinkCapture sink;
    if (measure && !sink.start())
        fprintf(stderr, "no recording of the null sink: no A/V offset\n");

    Win win(vltest::winParts());
    if (fullScreen) {
        // Without a window manager nobody honours the full-screen request: the window is also
        // given the whole screen itself.
        win.setGeometry(win.screen()->geometry());
        win.showFullScreen();
    }
    else {
        win.resize(size);
        win.show();
    }
    QCoreApplication::processEvents();
    if (coursesOnly) {
        // The courses page as the program shows it at start; the screen clock watches it paint.
        QSocketNotifier quitter(0, QSocketNotifier::Read);
        QObject::connect(&quitter, &QSocketNotifier::activated, &app, [&] { win.close(); });
        QTimer::singleShot(kCoursesMs, &win, &QWidget::close);
        app.exec();
        return 0;
    }
    if (!win.side()->isHidden())
        win.toggleSidebar(); // the picture gets the window, as in the other players
    WMain *area = win.mainArea();
    area->prepareCourse(file.absolutePath() + QStringLiteral("/data"), QString());
    PaintWatch watch(area->video());
    auto item = std::make_shared<LessonItem>();
    item->id = mid;
    item->size = file.size();
    item->folder = file.absolutePath();
    QTemporaryDir scratch;
    if (!streamBase.isEmpty()) {
        item->folder = scratch.path(); // an empty course folder: everything comes from the servers
        win.session()->setCourse(QByteArray::fromHex("5f1e0a0b0c0d0e0f10111213"), streamBase);
    }
    int error = 0;
    QObject::connect(win.engine(), &Engine::Error, &app, [&](int code, int, const QString &) { error = code; });
    QObject::connect(win.engine(), &Engine::Stopped, &app, [&] { QTimer::singleShot(100, &app, &QCoreApplication::quit); });
    win.engine()->setSpeed(speed);
    double playAt = Player::wallSeconds();
    QSocketNotifier commandReader(0, QSocketNotifier::Read);
    commandReader.setEnabled(commands);
    QByteArray pending;
    QObject::connect(&commandReader, &QSocketNotifier::activated, &app, [&] {
        char buffer[256];
        const ssize_t n = ::read(0, buffer, sizeof buffer);
        if (n <= 0) {
            commandReader.setEnabled(false); // the caller is gone: the lesson plays out
            return;
        }
        pending.append(buffer, int(n));
        for (int end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            const QList<QByteArray> words = pending.left(end).trimmed().split(' ');
            pending.remove(0, end + 1);
            if (words.value(0) == "play") {
                playAt = Player::wallSeconds();
                win.session()->play(item);
            } else if (words.value(0) == "seek") {
                win.engine()->seek(words.value(1).toInt(), SeekMode::Exact); // the slider's seek
            } else if (words.value(0) == "quit") {
                win.close();
            }
        }
    });
    if (!(commands && waitForPlay))
        win.session()->play(item);
    app.exec();

    printf("first_paint_ms=%.0f from_start_ms=%.0f pictures=%d error=%d surface=%s picture=%dx%d\n",
           watch.firstWall < 0 ? -1.0 : (watch.firstWall - playAt) * 1000,
           watch.firstWall < 0 ? -1.0 : (watch.firstWall - processStart) * 1000, int(watch.shown.size()), error,
           gpu ? "gpu" : "painter", watch.surfaceSize.width(), watch.surfaceSize.height());
    // Even pacing: the intervals between pictures painted, against the lesson's frame period
    // (the most common step of the pictures' own times).
    if (watch.shown.size() > 10) {
        QVector<double> gaps, steps;
        // Where the longest gap came: the lesson time of the picture that ended it.
        double worstAt = -1, worstGap = -1;
        for (int i = 1; i < watch.shown.size(); ++i) {
            gaps << (watch.shown.at(i).wall - watch.shown.at(i - 1).wall) * 1000;
            steps << (watch.shown.at(i).pts - watch.shown.at(i - 1).pts) * 1000;
            if (gaps.last() > worstGap) {
                worstGap = gaps.last();
                worstAt = watch.shown.at(i).pts;
            }
        }
        std::sort(gaps.begin(), gaps.end());
        std::sort(steps.begin(), steps.end());
        const double period = steps.at(steps.size() / 2) / speed;
        const auto share = [&](auto pred) { return 100.0 * std::count_if(gaps.begin(), gaps.end(), pred) / gaps.size(); };
        printf("intervals_ms median=%.1f period=%.1f over_1_5=%.1f%% under_half=%.1f%% worst=%.0f worst_at=%.3f\n",
               gaps.at(gaps.size() / 2), period, share([&](double g) { return g > 1.5 * period; }),
               share([&](double g) { return g < 0.5 * period; }), gaps.last(), worstAt);
    }
    if (measure) {
        QThread::msleep(300); // the last beep reaches the recording
        sink.stop();
        QVector<double> offsets = vltest::avOffsets(watch.shown, sink.onsets(0.3 / speed), speed);
        std::sort(offsets.begin(), offsets.end());
        if (offsets.isEmpty())
            printf("av_offset_ms none\n");
        else
            printf("av_offset_ms median=%.0f min=%.0f max=%.0f pairs=%d\n", vltest::median(offsets) * 1000,
                   offsets.first() * 1000, offsets.last() * 1000, int(offsets.size()));
    }
    return error ? 1 : 0;
}
