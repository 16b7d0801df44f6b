// Plays one lesson file through the engine in real time, as the program would with the painter
// surface at a given size, and prints what the benchmark compares with other players:
// time from play to the first picture, pictures shown, and the process's CPU time and peak
// memory (read by the caller with /usr/bin/time, or from getrusage here).
//
//   vlbench FILE [--size WxH] [--stream BASE] [--speed S] [--av] [--seek SECOND[:FLAGS]]
//
// With --seek, one second after the first picture the lesson is sought to SECOND with the
// window's FLAGS (0 the slider, 1 ten seconds back, 16 ten seconds forward) and the time from
// the seek to the first picture of the new place is printed with where it landed; then it stops.
// With --av the lesson's sound must be a short tone at the start of every second: the sound
// reaching the null sink is recorded and each tone's onset is compared with the moment the
// picture of that second was handed out by the engine, giving the A/V offset (positive:
// picture late).
// With --stream the file is taken as empty and streamed from the lesson servers under BASE
// (inside the test network namespace), like a lesson that was never downloaded.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <atomic>
#include <QTimer>

#include <QThread>

#include <algorithm>
#include <cmath>
#include <mutex>

#include <sys/resource.h>

#include "core/config.h"
#include "player/engine.h"
#include "player/ffmpeg.h"
#include "player/framemailbox.h"
#include "player/player.h"
#include "tests/support/pictures.h"
#include "tests/support/sinkcapture.h"

namespace {
constexpr quint64 kJob = 0x3000;

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Resident memory now, from the kernel's view of this process.
long residentKiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

long peakKiB()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}
} // namespace

int main(int argc, char *argv[])
{
    QElapsedTimer sinceStart;
    sinceStart.start();
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) {
        fprintf(stderr, "usage: vlbench FILE [--size WxH] [--stream BASE]\n");
        return 2;
    }
    const QString file = QFileInfo(args.takeFirst()).absoluteFilePath();
    QSize size(1280, 720);
    QString streamBase;
    bool measureSync = false;
    double speed = 1.0;
    int seekTo = -1, seekFlags = 0;
    while (!args.isEmpty()) {
        const QString a = args.takeFirst();
        if (a == QLatin1String("--size") && !args.isEmpty()) {
            const QStringList wh = args.takeFirst().split(QLatin1Char('x'));
            size = QSize(wh.value(0).toInt(), wh.value(1).toInt());
        } else if (a == QLatin1String("--stream") && !args.isEmpty()) {
            streamBase = args.takeFirst();
        } else if (a == QLatin1String("--av")) {
            measureSync = true;
        } else if (a == QLatin1String("--speed") && !args.isEmpty()) {
            speed = args.takeFirst().toDouble();
        } else if (a == QLatin1String("--seek") && !args.isEmpty()) {
            const QStringList sf = args.takeFirst().split(QLatin1Char(':'));
            seekTo = sf.value(0).toInt();
            seekFlags = sf.value(1).toInt();
        }
    }
    Config::instance(); // defaults: painter surface, bicubic scaling

    // The lesson is named by its media id inside a course folder.
    const QByteArray mid = QByteArray::fromHex(QFileInfo(file).completeBaseName().toLatin1());
    const qint64 size64 = QFileInfo(file).size();
    QTemporaryDir scratch;
    QString folder = QFileInfo(file).absolutePath();
    if (!streamBase.isEmpty()) {
        folder = scratch.path(); // an empty course folder: everything comes from the servers
    }
    if (mid.size() != 12) {
        fprintf(stderr, "the file must be named by a 24-digit hexadecimal media id\n");
        return 2;
    }

    Engine decoder(Config::instance());
    decoder.start();
    decoder.setVideoSize(size);
    decoder.setSpeed(speed);

    QElapsedTimer clock;
    clock.start();
    qint64 firstPaint = -1;
    int pictures = 0;
    int errorCode = 0;
    qint64 playAt = 0;
    // Stamped on the player thread as the engine hands each picture out.
    std::mutex shownLock; // guards shown, lastPicture, seekShown and landed (written by the player thread)
    QVector<vltest::Shown> shown;
    std::atomic<qint64> seekAt{-1}; // written by the main thread when the seek is asked for
    qint64 seekShown = -1;
    double lastPicture = -1, landed = -1;
    vltest::takePictures(
        &decoder, &app,
        [&](AVFrame *frame) {
            const double wall = Player::wallSeconds();
            const double t = frame->pts * av_q2d(frame->time_base);
            av_frame_free(&frame);
            std::lock_guard<std::mutex> lock(shownLock);
            shown.push_back({wall, t});
            // The first picture of the new place: the pictures' time jumps (every measured seek
            // goes more than two seconds away).
            if (seekAt >= 0 && seekShown < 0 && lastPicture >= 0 && std::fabs(t - lastPicture) > 2.0) {
                seekShown = clock.elapsed();
                landed = t;
                QMetaObject::invokeMethod(&app, [&] { decoder.stop(false, false); }, Qt::QueuedConnection);
            }
            lastPicture = t;
        },
        Qt::DirectConnection);
    // Taken at once on the player thread above, so every picture sends a notice of its own.
    QObject::connect(decoder.pictures(), &FrameMailbox::posted, &app, [&] {
        if (firstPaint < 0) {
            firstPaint = clock.elapsed() - playAt;
            if (seekTo >= 0)
                QTimer::singleShot(1000, &app, [&] {
                    seekAt = clock.elapsed();
                    decoder.seek(seekTo, SeekMode(seekFlags));
                });
        }
        ++pictures;
    });
    vltest::SinkCapture recorder;
    if (measureSync && !recorder.start())
        fprintf(stderr, "no recording of the null sink: no A/V offset\n");
    QObject::connect(&decoder, &Engine::Error, &app, [&](int code, int, const QString &) { errorCode = code; });
    QObject::connect(&decoder, &Engine::Stopped, &app, [&] { app.quit(); });
    // Resident memory once playback has settled, and at the end: flat means no growth per minute.
    long settledKiB = -1, lastKiB = -1;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, &app, [&] {
        lastKiB = residentKiB();
        if (settledKiB < 0 && clock.elapsed() - playAt > 5000)
            settledKiB = lastKiB;
    });
    sampler.start(1000);
    const double cpuBefore = cpuSeconds();
    const qint64 startup = sinceStart.elapsed();
    playAt = clock.elapsed();
    PlayRequest request;
    request.job = kJob;
    request.path = QDir(folder).filePath(QFileInfo(file).fileName());
    request.urlPath = streamBase + QFileInfo(file).fileName();
    request.size = size64;
    decoder.play(request);
    app.exec();
    const double wall = (clock.elapsed() - playAt) / 1000.0;
    const double cpu = cpuSeconds() - cpuBefore;
    if (measureSync) {
        QThread::msleep(300); // the last tone reaches the recording
        recorder.stop();
        std::lock_guard<std::mutex> lock(shownLock);
        QVector<double> offsets = vltest::avOffsets(shown, recorder.onsets(0.3 / speed), speed);
        std::sort(offsets.begin(), offsets.end());
        if (!offsets.isEmpty())
            printf("av_offset_ms median=%.0f min=%.0f max=%.0f pairs=%d\n", vltest::median(offsets) * 1000,
                   offsets.first() * 1000, offsets.last() * 1000, int(offsets.size()));
        else
            printf("av_offset_ms none\n");
    }
    if (seekTo >= 0) {
        std::lock_guard<std::mutex> lock(shownLock);
        printf("seek_ms=%lld target_s=%d flags=%d landed_s=%.3f\n", seekShown >= 0 ? seekShown - seekAt.load() : -1, seekTo,
               seekFlags, landed);
    }
    printf("first_paint_ms=%lld from_start_ms=%lld pictures=%d duration_s=%d wall_s=%.2f cpu_s=%.2f peak_kib=%ld "
           "settled_kib=%ld last_kib=%ld error=%d\n",
           firstPaint, firstPaint >= 0 ? firstPaint + startup : -1, pictures, decoder.duration(), wall, cpu, peakKiB(),
           settledKiB, lastKiB, errorCode);
    return errorCode ? 1 : 0;
}
