/*
 * Generates small MP4 test files with the ffmpeg command-line tool and copies them into course
 * folders. makeMedia turns a spec into an argument list for makeMediaWith, which runs ffmpeg only
 * when the named file is not in the media folder yet. placeLesson then writes such a file, whole
 * or cut short, under a name derived from the lesson id. Failures come back as an empty path.
 */
#include "tests/support/media.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace vltest {

QString mediaDir()
{
    const QString dir = qEnvironmentVariable("VELTORIN_TEST_HOME") + QStringLiteral("/media");
    QDir().mkpath(dir);
    return dir;
}

QString makeMedia(const MediaSpec &spec)
{
    QStringList args;
    if (!spec.videoSize.isEmpty())
        args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
             << QStringLiteral("testsrc2=size=%1:rate=%2").arg(spec.videoSize).arg(spec.rate);
    if (spec.audio)
        args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
             << QStringLiteral("sine=frequency=440:sample_rate=44100");
    // The maps refer to inputs by number: the sine must be input 0 and the picture input 1, so a
    // videoSize would shift them.
    if (spec.coverArt)
        args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i") << QStringLiteral("color=c=teal:size=300x300")
             << QStringLiteral("-frames:v") << QStringLiteral("1") << QStringLiteral("-map") << QStringLiteral("0:a")
             << QStringLiteral("-map") << QStringLiteral("1:v") << QStringLiteral("-c:v") << QStringLiteral("mjpeg")
             << QStringLiteral("-disposition:v:0") << QStringLiteral("attached_pic");
    // Placed after the inputs, so it limits the output; the generated sources have no end of their
    // own.
    args << QStringLiteral("-t") << QString::number(spec.seconds);
    if (!spec.videoSize.isEmpty()) {
        // 30 pictures per second with 10 seconds between keyframes gives 300.
        const int gop = spec.rate * spec.keyframeSeconds;
        args << QStringLiteral("-c:v") << QStringLiteral("libx264") << QStringLiteral("-preset") << QStringLiteral("veryfast")
             << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p") << QStringLiteral("-g") << QString::number(gop);
        if (spec.keyframeSeconds > 1) // exactly that interval: no extra keyframes at scene changes
            args << QStringLiteral("-x264-params") << QStringLiteral("keyint=%1:min-keyint=%1:scenecut=0").arg(gop);
    }
    if (!spec.videoSize.isEmpty() && !spec.bitrate.isEmpty())
        args << QStringLiteral("-b:v") << spec.bitrate << QStringLiteral("-maxrate") << spec.bitrate
             << QStringLiteral("-bufsize") << spec.bitrate;
    if (spec.audio)
        args << QStringLiteral("-c:a") << QStringLiteral("aac") << QStringLiteral("-b:a") << QStringLiteral("128k")
             << QStringLiteral("-ac") << QStringLiteral("2");
    if (spec.faststart)
        args << QStringLiteral("-movflags") << QStringLiteral("+faststart");
    // ffmpeg cannot tell the format from the .part ending that makeMediaWith writes to.
    args << QStringLiteral("-f") << QStringLiteral("mp4");
    return makeMediaWith(spec.name, args);
}

QString makeMediaWith(const QString &name, const QStringList &ffmpegArgs)
{
    const QString path = mediaDir() + QLatin1Char('/') + name;
    // A missing file also has size 0. Only the name is checked, so a changed spec needs a new name
    // to be encoded.
    if (QFileInfo(path).size() > 0)
        return path;
    QStringList args{QStringLiteral("-y"), QStringLiteral("-v"), QStringLiteral("error")};
    // Encoding into .part keeps a half-written file from passing the size check on a later run.
    args << ffmpegArgs << path + QStringLiteral(".part");
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), args);
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0) {
        qWarning("ffmpeg failed: %s", ffmpeg.readAllStandardError().constData());
        return QString();
    }
    // QFile::rename refuses to replace an existing file, such as an empty one that got past the
    // size check.
    QFile::remove(path);
    QFile::rename(path + QStringLiteral(".part"), path);
    return path;
}

QString lessonStem(const QByteArray &mid)
{
    return QString::fromLatin1(mid.toHex());
}

QString placeLesson(const QString &media, const QString &courseDir, const QByteArray &mid, qint64 keepBytes)
{
    QFile in(media);
    if (!in.open(QIODevice::ReadOnly))
        return QString();
    QByteArray data = in.readAll();
    if (keepBytes >= 0)
        data.truncate(int(keepBytes));
    const QString path = courseDir + QLatin1Char('/') + lessonStem(mid) + QStringLiteral(".velt");
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(data) != data.size())
        return QString();
    return path;
}

} // namespace vltest
