#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

struct LessonItem;

// A lesson's file, on disk and on the download servers. Every part that names, sizes or
// fetches a lesson file (the session, the night queue and its choice, the course page, the
// window, the library's clean-up) asks here, so a file the player writes is the file the
// queue fills and the clean-up removes.

// File names carry the 12-byte lesson id as 24 hexadecimal digits, then "L" for the
// low-complexity variant, then ".velt".
constexpr int kLessonFileIdDigits = 24;
extern const QString kLessonFileSuffix;    // ".velt", the normal variant; every lesson file ends so
extern const QString kLowLessonFileSuffix; // "L.velt"

// The one variant rule: the low-complexity file exactly when vlow is on and it is offered.
inline bool useLowVariant(bool vlow, qint64 lowSize) { return vlow && lowSize != 0; }

// Name of a lesson's file in the course folder: hex(mid), "L" for the low variant, ".velt".
QString lessonFileName(const QByteArray &mid, bool low);
// The same from the id's hexadecimal digits as they stand in a name found on disk.
QString lessonFileNameForHex(const QString &hexId, bool low);

// One variant of a lesson's file: its name, its path in the course folder and its declared
// length.
struct LessonFile
{
    QString name; // file name inside the course folder
    QString path;
    qint64 size = 0;
    bool low = false;

    // The file's URL after the server part: the course's download base, then the name.
    QString urlPath(const QString &downloadBase) const { return downloadBase + name; }
    // The whole URL, with %1 for the scheme suffix ("s" or "") and %2 for the server number.
    QString urlPattern(const QString &downloadBase) const;
};

// The file that plays: the variant the settings choose, in the lesson's own folder.
LessonFile lessonFile(const LessonItem &lesson, bool vlow);
// The same in another folder (a course's content read for the night queue or a page).
LessonFile lessonFile(const LessonItem &lesson, bool vlow, const QString &folder);
// A stated variant of a lesson, as a queue entry keeps it.
LessonFile lessonFile(const QByteArray &mid, bool low, qint64 size, const QString &folder);
// A stated variant of a lesson item ("Add to Download List").
LessonFile lessonVariant(const LessonItem &lesson, bool low);

// Both files a lesson may have on disk (normal and low-complexity), for removal.
QStringList lessonFilePaths(const LessonItem &lesson);
