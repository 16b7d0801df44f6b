/*
 * Builds the name, path and declared size of a lesson's file. The overloads taking a lesson first
 * settle the variant and matching size, then pass through the one taking an id, so naming happens
 * in one place.
 */
#include "core/lessonfile.h"

#include <QDir>

#include "core/course.h"

const QString kLessonFileSuffix = QStringLiteral(".velt");
const QString kLowLessonFileSuffix = QStringLiteral("L.velt");

QString lessonFileNameForHex(const QString &hexId, bool low)
{
    return hexId + (low ? kLowLessonFileSuffix : kLessonFileSuffix);
}

QString lessonFileName(const QByteArray &mid, bool low)
{
    return lessonFileNameForHex(QString::fromLatin1(mid.toHex()), low);
}

QString LessonFile::urlPattern(const QString &downloadBase) const
{
    // Joined without separators: the base must bring whatever follows the server number, and the
    // slash before the name.
    return QStringLiteral("http%1://dl%2") + urlPath(downloadBase);
}

LessonFile lessonFile(const QByteArray &mid, bool low, qint64 size, const QString &folder)
{
    LessonFile file;
    file.low = low;
    file.name = lessonFileName(mid, low);
    file.path = QDir(folder).filePath(file.name);
    file.size = size;
    return file;
}

LessonFile lessonVariant(const LessonItem &lesson, bool low)
{
    // Takes low as stated: a lesson with lowSize 0 still gets the "L.velt" name, with size 0.
    return lessonFile(lesson.id, low, low ? lesson.lowSize : lesson.size, lesson.folder);
}

LessonFile lessonFile(const LessonItem &lesson, bool vlow, const QString &folder)
{
    // With vlow on but lowSize 0, this falls back to the normal name and size.
    const bool low = useLowVariant(vlow, lesson.lowSize);
    return lessonFile(lesson.id, low, low ? lesson.lowSize : lesson.size, folder);
}

LessonFile lessonFile(const LessonItem &lesson, bool vlow)
{
    return lessonFile(lesson, vlow, lesson.folder);
}

QStringList lessonFilePaths(const LessonItem &lesson)
{
    return {lessonVariant(lesson, false).path, lessonVariant(lesson, true).path};
}
