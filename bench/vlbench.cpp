// Plays one lesson file through the engine in real time, as the program would with the painter
// surface at a given size, and prints what the benchmark compares with other players:
// time from play to the first picture, pictures shown, and the process's CPU time and peak
// memory (read by the caller with /usr/bin/time, or from getrusage here).
//
//   vlbench FILE [--size WxH] [--stream BASE]
//
// With --stream the file is taken as empty and streamed from the lesson servers under BASE
// (inside the test network namespace), like a lesson that was never downloaded.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include "app/config.h"
#include "player/decoder.h"
#include "player/ffmpeg.h"

namespace {
WMedia *const kItem = reinterpret_cast<WMedia *>(quintptr(0x3000));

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
    while (!args.isEmpty()) {
        const QString a = args.takeFirst();
        if (a == QLatin1String("--size") && !args.isEmpty()) {
            const QStringList wh = args.takeFirst().split(QLatin1Char('x'));
            size = QSize(wh.value(0).toInt(), wh.value(1).toInt());
        } else if (a == QLatin1String("--stream") && !args.isEmpty()) {
            streamBase = args.takeFirst();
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

    Decoder decoder;
    decoder.start();
    decoder.setCourse(folder, streamBase);
    decoder.setVideoSize(size);

    QElapsedTimer clock;
    qint64 firstPaint = -1;
    int pictures = 0;
    int errorCode = 0;
    QObject::connect(&decoder, &Decoder::Paint, &app, [&](AVFrame *frame) {
        if (firstPaint < 0)
            firstPaint = clock.elapsed();
        ++pictures;
        av_frame_free(&frame);
    });
    QObject::connect(&decoder, &Decoder::Error, &app, [&](int code, int, const QString &) { errorCode = code; });
    QObject::connect(&decoder, &Decoder::Stopped, &app, [&] { app.quit(); });
    // Resident memory once playback has settled, and at the end: flat means no growth per minute.
    long settledKiB = -1, lastKiB = -1;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, &app, [&] {
        lastKiB = residentKiB();
        if (settledKiB < 0 && clock.elapsed() > 5000)
            settledKiB = lastKiB;
    });
    sampler.start(1000);
    const double cpuBefore = cpuSeconds();
    const qint64 startup = sinceStart.elapsed();
    clock.start();
    decoder.play(kItem, LessonRef{mid, size64, 0});
    app.exec();
    const double wall = clock.elapsed() / 1000.0;
    const double cpu = cpuSeconds() - cpuBefore;
    printf("first_paint_ms=%lld from_start_ms=%lld pictures=%d duration_s=%d wall_s=%.2f cpu_s=%.2f peak_kib=%ld "
           "settled_kib=%ld last_kib=%ld error=%d\n",
           firstPaint, firstPaint >= 0 ? firstPaint + startup : -1, pictures, decoder.duration(), wall, cpu, peakKiB(),
           settledKiB, lastKiB, errorCode);
    return errorCode ? 1 : 0;
}
