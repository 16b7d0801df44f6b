#pragma once
// Small lesson files made by the ffmpeg command-line tool at test time, cached in the test's
// own folder under the build tree so a second run does not encode again.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace vltest {

struct MediaSpec
{
    QString name;        // file name inside the media folder
    int seconds = 4;
    QString videoSize = QString(); // "640x360"; empty for a lesson without pictures
    bool audio = true;   // 44.1 kHz stereo AAC sine
    int rate = 30;       // pictures per second
    QString bitrate = QString(); // video bit rate such as "3M" (bigger files); empty for the encoder's choice
    int keyframeSeconds = 1; // seconds between keyframes (screen recordings use long ones)
    bool faststart = true;   // index at the start; false leaves it at the end, as recorders write it
    bool coverArt = false;   // sound with one attached still picture (cover art); needs audio, no videoSize
};

// Folder of generated media for this test executable.
QString mediaDir();
// Makes the file (H.264/AAC, faststart MP4) unless it is there; returns its path or an empty string.
QString makeMedia(const MediaSpec &spec);
// Makes a file with the given ffmpeg arguments (inputs, codecs, format; the output path is
// appended) unless it is there; returns its path or an empty string.
QString makeMediaWith(const QString &name, const QStringList &args);
// The lowercase hexadecimal file stem of a 12-byte media id.
QString lessonStem(const QByteArray &mid);
// Copies a media file into a course folder under the lesson file name of mid; with
// keepBytes >= 0 only that many leading bytes are copied. Returns the new path.
QString placeLesson(const QString &media, const QString &courseDir, const QByteArray &mid, qint64 keepBytes = -1);

} // namespace vltest
