#include "core/courselibrary.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QVariant>

#include "core/course.h"

CourseKey parseCourseKey(const QString &text)
{
    // Bounded on both sides by non-hex characters, so longer hex runs never yield an id.
    static const QRegularExpression idRun(QStringLiteral("(?<![0-9A-Fa-f])[0-9A-Fa-f]{%1}(?![0-9A-Fa-f])")
                                              .arg(kCourseIdDigits));
    CourseKey key;
    QStringList ids;
    auto it = idRun.globalMatch(text);
    while (it.hasNext())
        ids << it.next().captured(0);
    if (ids.size() != 2)
        return key;
    key.lid = QByteArray::fromHex(ids.at(0).toLatin1());
    key.cid = QByteArray::fromHex(ids.at(1).toLatin1());
    key.valid = key.lid.size() * 2 == kCourseIdDigits && key.cid.size() * 2 == kCourseIdDigits;
    return key;
}

AddCourseResult addCourse(const QString &keyText, const QString &folder)
{
    return addCourse(parseCourseKey(keyText), folder);
}

AddCourseResult addCourse(const CourseKey &key, const QString &folder)
{
    if (!key.valid)
        return AddCourseBadKey;
    // A relative folder would follow the working directory, which changes between runs.
    if (folder.trimmed().isEmpty() || !QDir::isAbsolutePath(folder))
        return AddCourseBadFolder;
    const QString path = QDir::cleanPath(folder);
    if (!QDir().mkpath(path))
        return AddCourseBadFolder;

    QSqlQuery exists;
    exists.prepare(QStringLiteral("SELECT COUNT(*) FROM courses WHERE lid = ? AND cid = ?"));
    exists.addBindValue(key.lid);
    exists.addBindValue(key.cid);
    if (exists.exec() && exists.next() && exists.value(0).toInt() > 0)
        return AddCourseExists;

    QSqlQuery q;
    q.prepare(QStringLiteral(
        "INSERT INTO courses (lid, cid, data, info, path, sync, last) VALUES (?, ?, ?, ?, ?, 0, ?)"));
    q.addBindValue(key.lid);
    q.addBindValue(key.cid);
    q.addBindValue(QByteArray("[]"));
    q.addBindValue(QStringLiteral("{}"));
    q.addBindValue(path);
    q.addBindValue(QDateTime::currentMSecsSinceEpoch());
    return q.exec() ? AddCourseOk : AddCourseFailed;
}

qint64 folderFilesSize(const QString &folder)
{
    if (folder.isEmpty())
        return 0;
    qint64 total = 0;
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo &file : files)
        total += file.size();
    return total;
}

CourseFiles courseFiles(const QByteArray &infoJson, const QByteArray &dataJson)
{
    const QJsonObject info = parseCourseInfo(infoJson);
    const QJsonArray data = parseCourseContent(dataJson);
    CourseFiles files;
    for (const QJsonValue &value : data) {
        const QJsonObject element = jsonObject(value);
        const QString type = jsonString(element.value(QStringLiteral("type")));
        if (type != QLatin1String("vid") && type != QLatin1String("aud"))
            continue;
        const QByteArray id = QByteArray::fromHex(jsonString(element.value(QStringLiteral("_id"))).toLatin1());
        // Only a real lesson id names files; anything else could match a user's own names.
        if (id.size() * 2 == kCourseIdDigits)
            files.lessonIds << QString::fromLatin1(id.toHex());
    }
    files.lessonIds.removeDuplicates();
    files.pictureNames = collectPictureNames(info, data);
    return files;
}

namespace {

bool removePlainFile(const QDir &dir, const QString &name)
{
    const QFileInfo file(dir.filePath(name));
    // A link in the folder may point anywhere; removing it is fine, following it is not.
    if (!file.isFile() && !file.isSymLink())
        return false;
    return QFile::remove(file.filePath());
}

bool isEmptyFolder(const QDir &dir)
{
    return dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty();
}

} // namespace

int removeCourseFiles(const QString &folder, const CourseFiles &files)
{
    if (folder.isEmpty() || !QDir::isAbsolutePath(folder))
        return 0;
    QDir dir(folder);
    if (!dir.exists())
        return 0;

    int removed = 0;
    for (const QString &id : files.lessonIds) {
        for (bool low : {false, true})
            removed += removePlainFile(dir, lessonFileName(QByteArray::fromHex(id.toLatin1()), low)) ? 1 : 0;
    }

    QDir data(courseDataFolder(folder));
    if (data.exists() && !QFileInfo(data.path()).isSymLink()) {
        for (const QString &name : files.pictureNames) {
            if (isSafePictureName(name))
                removed += removePlainFile(data, name) ? 1 : 0;
        }
        if (isEmptyFolder(data))
            dir.rmdir(QStringLiteral("data"));
    }
    if (isEmptyFolder(dir))
        QDir().rmdir(dir.absolutePath());
    return removed;
}
