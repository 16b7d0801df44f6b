#include "core/courselibrary.h"

#include <algorithm>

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
#include "core/syncrecord.h"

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

    QSqlQuery exists;
    exists.prepare(QStringLiteral("SELECT COUNT(*) FROM courses WHERE lid = ? AND cid = ?"));
    exists.addBindValue(key.lid);
    exists.addBindValue(key.cid);
    if (exists.exec() && exists.next() && exists.value(0).toInt() > 0)
        return AddCourseExists;
    if (courseUsingFolder(path).found)
        return AddCourseFolderInUse;

    QSqlQuery q;
    q.prepare(QStringLiteral(
        "INSERT INTO courses (lid, cid, data, info, path, sync, last) VALUES (?, ?, ?, ?, ?, 0, ?)"));
    q.addBindValue(key.lid);
    q.addBindValue(key.cid);
    q.addBindValue(QByteArray("[]"));
    q.addBindValue(QStringLiteral("{}"));
    q.addBindValue(path);
    q.addBindValue(QDateTime::currentMSecsSinceEpoch());
    // Made only once the course is accepted, so a refused one leaves no empty folder behind.
    if (!QDir().mkpath(path))
        return AddCourseBadFolder;
    return q.exec() ? AddCourseOk : AddCourseFailed;
}

namespace {

// Lesson ids named by a stored content array, and whether it names anything at all.
struct StoredLessons
{
    bool known = false; // the array holds elements: the course was refreshed at least once
    QStringList ids;
};

StoredLessons storedLessons(const QByteArray &dataJson)
{
    StoredLessons lessons;
    const QJsonArray data = parseCourseContent(dataJson);
    lessons.known = !data.isEmpty();
    for (const QJsonValue &value : data) {
        const QJsonObject element = jsonObject(value);
        const QString type = jsonString(element.value(QStringLiteral("type")));
        if (type != QLatin1String("vid") && type != QLatin1String("aud"))
            continue;
        // Only a real lesson id names files; anything else could match a user's own names.
        const QByteArray id = decodeItemId(element.value(QStringLiteral("_id")));
        if (!id.isEmpty())
            lessons.ids << QString::fromLatin1(id.toHex());
    }
    return lessons;
}

bool isEmptyOrMissingFolder(const QString &path)
{
    const QDir dir(path);
    return !dir.exists() || dir.isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

} // namespace

QString folderIdentity(const QString &path)
{
    if (path.trimmed().isEmpty())
        return QString();
    const QFileInfo info(path);
    QString identity = info.canonicalFilePath(); // empty while the folder does not exist
    if (identity.isEmpty())
        identity = QDir::cleanPath(info.absoluteFilePath());
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    identity = identity.toCaseFolded();
#endif
    return identity;
}

bool foldersOverlap(const QString &a, const QString &b)
{
    if (a.isEmpty() || b.isEmpty())
        return false;
    if (a == b)
        return true;
    // "/x/Course 1" and "/x/Course 10" share a prefix but neither holds the other.
    const auto holds = [](const QString &outer, const QString &inner) {
        return inner.startsWith(outer.endsWith(QLatin1Char('/')) ? outer : outer + QLatin1Char('/'));
    };
    return holds(a, b) || holds(b, a);
}

FolderUser courseUsingFolder(const QString &folder, const QByteArray &exceptLid, const QByteArray &exceptCid)
{
    FolderUser user;
    const QString wanted = folderIdentity(folder);
    if (wanted.isEmpty())
        return user;
    QSqlQuery q;
    if (!q.exec(QStringLiteral("SELECT lid, cid, path, info FROM courses")))
        return user;
    while (q.next()) {
        const QByteArray lid = q.value(0).toByteArray(), cid = q.value(1).toByteArray();
        if (lid == exceptLid && cid == exceptCid)
            continue;
        // A folder inside another course's (or holding one) is taken as well: cleaning up the
        // outer course's files would remove the inner one's.
        if (!foldersOverlap(folderIdentity(q.value(2).toString()), wanted))
            continue;
        user.found = true;
        user.lid = lid;
        user.cid = cid;
        user.name = readCourseInfo(parseCourseInfo(q.value(3).toByteArray())).name;
        break;
    }
    return user;
}

QString proposedCourseFolder(const QString &base)
{
    QSet<QString> used;
    QSqlQuery q;
    if (q.exec(QStringLiteral("SELECT path FROM courses"))) {
        while (q.next())
            used.insert(folderIdentity(q.value(0).toString()));
    }
    const QDir dir(base);
    // Beyond this many courses in one base folder something else is wrong; the last name is
    // still refused by "Add Course" if taken.
    constexpr int kMaxProposals = 10000;
    QString candidate;
    for (int n = 1; n <= kMaxProposals; ++n) {
        candidate = dir.filePath(QStringLiteral("Course %1").arg(n));
        const QString identity = folderIdentity(candidate);
        const bool taken = std::any_of(used.cbegin(), used.cend(),
                                       [&](const QString &u) { return foldersOverlap(u, identity); });
        if (!taken && isEmptyOrMissingFolder(candidate))
            break;
    }
    return candidate;
}

ChangeFolderResult changeCourseFolder(const QByteArray &lid, const QByteArray &cid, const QString &folder)
{
    if (folder.trimmed().isEmpty() || !QDir::isAbsolutePath(folder))
        return ChangeFolderBad;
    if (courseUsingFolder(folder, lid, cid).found)
        return ChangeFolderInUse;
    QSqlQuery q;
    q.prepare(QStringLiteral("UPDATE courses SET path = ? WHERE lid = ? AND cid = ?"));
    q.addBindValue(folder);
    q.addBindValue(lid);
    q.addBindValue(cid);
    return q.exec() ? ChangeFolderOk : ChangeFolderFailed;
}

LibraryLessons libraryLessons(const QString &folder)
{
    LibraryLessons library;
    const QString wanted = folderIdentity(folder);
    QSqlQuery q;
    if (!q.exec(QStringLiteral("SELECT path, data FROM courses")))
        return library;
    library.readable = true;
    while (q.next()) {
        const StoredLessons lessons = storedLessons(q.value(1).toByteArray());
        for (const QString &id : lessons.ids)
            library.lessonIds.insert(id);
        if (!lessons.known && folderIdentity(q.value(0).toString()) == wanted)
            library.folderHasUnknownCourse = true;
    }
    return library;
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
    files.lessonIds = storedLessons(dataJson).ids;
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

int removeCourseFiles(const QString &folder, const CourseFiles &files, const FileLetGo &letGo)
{
    if (folder.isEmpty() || !QDir::isAbsolutePath(folder))
        return 0;
    QDir dir(folder);
    if (!dir.exists())
        return 0;

    int removed = 0;
    for (const QString &id : files.lessonIds) {
        for (bool low : {false, true}) {
            const QString name = lessonFileName(QByteArray::fromHex(id.toLatin1()), low);
            if (letGo)
                letGo(dir.filePath(name));
            removed += removePlainFile(dir, name) ? 1 : 0;
            removePlainFile(dir, syncrecord::pathFor(name)); // the queue's note beside a partial file
        }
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

int cleanLessonFiles(const QString &folder, const QSet<QString> &lessonIds, const FileLetGo &letGo)
{
    // A content array without lessons is far more likely empty or broken than a course that
    // really dropped every lesson, and an empty or relative folder would point at the working
    // directory: in either case deleting would only destroy downloads.
    if (lessonIds.isEmpty() || folder.isEmpty() || !QDir::isAbsolutePath(folder))
        return 0;
    const QDir dir(folder);
    if (!dir.exists())
        return 0;
    const LibraryLessons library = libraryLessons(folder);
    if (!library.readable || library.folderHasUnknownCourse)
        return 0;

    int removed = 0;
    const QStringList names = dir.entryList(
        QStringList{QString(QLatin1Char('*') + kLessonFileSuffix)}, QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QString &name : names) {
        // Shorter names cannot hold a lesson id; their files never belong to a lesson.
        if (name.size() < kLessonFileIdDigits + kLessonFileSuffix.size())
            continue;
        const QString prefix = name.left(kLessonFileIdDigits);
        if (lessonIds.contains(prefix) || library.lessonIds.contains(prefix))
            continue;
        for (bool low : {false, true}) {
            const QString lessonName = lessonFileNameForHex(prefix, low);
            const QFileInfo file(dir.filePath(lessonName));
            if (letGo && file.isFile())
                letGo(file.filePath());
            if (file.isFile() && !file.isSymLink() && QFile::remove(file.filePath()))
                ++removed;
            removePlainFile(dir, syncrecord::pathFor(lessonName));
        }
    }
    return removed;
}
