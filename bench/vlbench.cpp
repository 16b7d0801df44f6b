// Plays one lesson file through the engine in real time, as the program would with the painter
// surface at a given size, and prints what the benchmark compares with other players:
// time from play to the first picture, pictures shown, and the process's CPU time and peak
// memory (read by the caller with /usr/bin/time, or from getrusage here).
//
//   vlbench FILE [--size WxH] [--stream BASE] [--av] [--seek SECOND[:FLAGS]]
//
// With --seek, one second after the first picture the lesson is sought to SECOND with the
// window's FLAGS (0 the slider, 1 ten seconds back, 16 ten seconds forward) and the time from
// the seek to the first picture of the new place is printed with where it landed; then it stops.
// With --av the lesson's sound must be a short tone at the start of every second: the sound
// reaching the null sink is recorded and each tone's onset is compared with the moment the
// picture of that second was handed out, giving the A/V offset (positive: picture late).
// With --stream the file is taken as empty and streamed from the lesson servers under BASE
// (inside the test network namespace), like a lesson that was never downloaded.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <QThread>

#include <algorithm>
#include <cmath>

#include <sys/resource.h>

#include "core/config.h"
#include "player/decoder.h"
#include "player/ffmpeg.h"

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

// The time base of the lesson's picture stream, read with FFmpeg directly.
double videoTimeBase(const QString &file)
{
    AVFormatContext *format = nullptr;
    if (avformat_open_input(&format, file.toLocal8Bit().constData(), nullptr, nullptr) < 0)
        return 0;
    double tb = 0;
    for (unsigned i = 0; i < format->nb_streams; ++i)
        if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
            tb = av_q2d(format->streams[i]->time_base);
    avformat_close_input(&format);
    return tb;
}

// Records what reaches the null sink and finds the onsets of the tones in it, on the same
// clock as the pictures.
class SinkRecorder
{
public:
    static constexpr int kRate = 48000;
    static constexpr int kBytesPerFrame = 4; // s16 stereo

    void start(QElapsedTimer *clock)
    {
        m_clock = clock;
        QObject::connect(&m_parec, &QProcess::readyReadStandardOutput, [this] {
            const QByteArray chunk = m_parec.readAllStandardOutput();
            if (m_data.isEmpty() && !chunk.isEmpty()) // the first chunk ended now
                m_firstEndMs = m_clock->elapsed() - 1000.0 * (chunk.size() / kBytesPerFrame) / kRate;
            m_data += chunk;
        });
        m_parec.start(QStringLiteral("parec"), {QStringLiteral("-d"), QStringLiteral("nullsink.monitor"), QStringLiteral("--raw"),
                                               QStringLiteral("--format=s16le"), QStringLiteral("--rate=48000"),
                                               QStringLiteral("--channels=2"), QStringLiteral("--latency-msec=5")});
        m_parec.waitForStarted();
        while (m_data.isEmpty() && m_clock->elapsed() < 3000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    // Onset times (ms on the shared clock) of tones after at least 0.5 s of silence.
    QVector<double> finish()
    {
        QCoreApplication::processEvents();
        m_parec.terminate();
        m_parec.waitForFinished();
        m_data += m_parec.readAllStandardOutput();
        QVector<double> onsets;
        const auto *s = reinterpret_cast<const qint16 *>(m_data.constData());
        const int frames = m_data.size() / kBytesPerFrame;
        int quiet = 0;
        for (int i = 0; i < frames; ++i) {
            if (qAbs(int(s[2 * i])) > 2000) {
                if (quiet > kRate / 2)
                    onsets << m_firstEndMs + 1000.0 * i / kRate;
                quiet = 0;
            } else {
                ++quiet;
            }
        }
        return onsets;
    }

private:
    QProcess m_parec;
    QElapsedTimer *m_clock = nullptr;
    QByteArray m_data;
    double m_firstEndMs = 0;
};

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

    Decoder decoder(Config::instance());
    decoder.start();
    decoder.setVideoSize(size);

    QElapsedTimer clock;
    clock.start();
    qint64 firstPaint = -1;
    int pictures = 0;
    int errorCode = 0;
    qint64 playAt = 0;
    const double timeBase = videoTimeBase(file);
    QMap<int, qint64> secondShownMs; // wall time at which the first picture of each second was handed out
    qint64 seekAt = -1, seekShown = -1;
    double lastPicture = -1, landed = -1;
    QObject::connect(&decoder, &Decoder::Paint, &app, [&](AVFrame *frame) {
        const qint64 now = clock.elapsed();
        if (firstPaint < 0) {
            firstPaint = now - playAt;
            if (seekTo >= 0)
                QTimer::singleShot(1000, &app, [&] {
                    seekAt = clock.elapsed();
                    decoder.seek(seekTo, seekFlags);
                });
        }
        ++pictures;
        const double t = frame->pts != AV_NOPTS_VALUE && timeBase > 0 ? frame->pts * timeBase : -1;
        // The first picture of the new place: the pictures' time jumps (every measured seek
        // goes more than two seconds away).
        if (seekAt >= 0 && seekShown < 0 && lastPicture >= 0 && std::fabs(t - lastPicture) > 2.0) {
            seekShown = now;
            landed = t;
            decoder.stop(false, false);
        }
        lastPicture = t;
        if (frame->pts != AV_NOPTS_VALUE && timeBase > 0) {
            const double t = frame->pts * timeBase;
            const int second = int(std::ceil(t - 0.001));
            if (std::fabs(t - second) < 0.02 && !secondShownMs.contains(second))
                secondShownMs.insert(second, now);
        }
        av_frame_free(&frame);
    });
    SinkRecorder recorder;
    if (measureSync)
        recorder.start(&clock);
    QObject::connect(&decoder, &Decoder::Error, &app, [&](int code, int, const QString &) { errorCode = code; });
    QObject::connect(&decoder, &Decoder::Stopped, &app, [&] { app.quit(); });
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
        QThread::msleep(2500); // the sink's own buffer plays out
        const QVector<double> onsets = recorder.finish();
        QVector<double> offsets;
        for (double heard : onsets) {
            // The tone of second k is heard about when its picture is shown: pair each onset
            // with the nearest shown second.
            double best = 1e9;
            for (auto it = secondShownMs.cbegin(); it != secondShownMs.cend(); ++it)
                if (std::fabs(it.value() - heard) < std::fabs(best))
                    best = it.value() - heard;
            if (std::fabs(best) < 500)
                offsets << best;
        }
        std::sort(offsets.begin(), offsets.end());
        if (!offsets.isEmpty())
            printf("av_offset_ms median=%.0f min=%.0f max=%.0f pairs=%d\n", offsets.at(offsets.size() / 2),
                   offsets.first(), offsets.last(), int(offsets.size()));
        else
            printf("av_offset_ms none\n");
    }
    if (seekTo >= 0)
        printf("seek_ms=%lld target_s=%d flags=%d landed_s=%.3f\n", seekShown >= 0 ? seekShown - seekAt : -1, seekTo, seekFlags,
               landed);
    printf("first_paint_ms=%lld from_start_ms=%lld pictures=%d duration_s=%d wall_s=%.2f cpu_s=%.2f peak_kib=%ld "
           "settled_kib=%ld last_kib=%ld error=%d\n",
           firstPaint, firstPaint >= 0 ? firstPaint + startup : -1, pictures, decoder.duration(), wall, cpu, peakKiB(),
           settledKiB, lastKiB, errorCode);
    return errorCode ? 1 : 0;
}
