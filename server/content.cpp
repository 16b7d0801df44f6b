/*
 * Reads course folders from disk into a list of courses and answers lookups on it by id or picture
 * name. load parses each sub-folder through loadCourse, which checks the document, indexes its
 * lessons and exams and prepares the refresh answer. Only when every course is good does load
 * publish the new list under the mutex, so a failed load changes nothing. The lookups go through
 * snapshot, which takes the same mutex for just the copy of a pointer.
 */
#include "server/content.h"

#include "server/frames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>

namespace {

constexpr int kAccessDigits = 32;
// Course documents are small; anything larger is a mistake in the content folder.
constexpr qint64 kMaxCourseJson = 16 * 1024 * 1024;

// Fills *c and returns an empty string, or returns a description of the first problem. After a
// problem *c is half filled and must be dropped, as load does.
QString loadCourse(const QString &folder, Course *c)
{
    QFile file(folder + QStringLiteral("/course.json"));
    // The size is taken from the file system before opening, so an oversized file is never read
    // into memory. A missing file has size 0 and is reported by the open below.
    if (file.size() > kMaxCourseJson)
        return QStringLiteral("course.json is larger than %1 bytes").arg(kMaxCourseJson);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read course.json: %1").arg(file.errorString());
    QJsonParseError perr;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &perr);
    // A parse error leaves a null document, so this one test catches both broken JSON and a root
    // that is an array.
    if (!doc.isObject())
        return QStringLiteral("course.json is not a JSON object (%1)").arg(perr.errorString());
    const QJsonObject o = doc.object();

    c->folder = QFileInfo(folder).absoluteFilePath();
    c->lidHex = o.value(QStringLiteral("lid")).toString();
    c->cidHex = o.value(QStringLiteral("cid")).toString();
    // Checked before decoding because fromHex skips characters that are not hex instead of
    // failing.
    if (!ContentStore::isHex(c->lidHex, 2 * frames::kIdLength) || !ContentStore::isHex(c->cidHex, 2 * frames::kIdLength))
        return QStringLiteral("\"lid\" and \"cid\" must be %1 lowercase hex digits").arg(2 * frames::kIdLength);
    c->lid = QByteArray::fromHex(c->lidHex.toLatin1());
    c->cid = QByteArray::fromHex(c->cidHex.toLatin1());
    c->info = o.value(QStringLiteral("info")).toObject();
    // A top-level "access" wins over the one inside "info". With neither, the text is empty and
    // fails the length check.
    c->access = o.value(QStringLiteral("access")).toString(c->info.value(QStringLiteral("access")).toString());
    if (!ContentStore::isHex(c->access, kAccessDigits))
        return QStringLiteral("\"access\" must be %1 lowercase hex digits").arg(kAccessDigits);
    // The program learns the access segment from the course info.
    c->info.insert(QStringLiteral("access"), c->access);
    const QJsonValue stamp = o.value(QStringLiteral("stamp"));
    if (!stamp.isDouble())
        return QStringLiteral("\"stamp\" must be a number");
    // JSON numbers are doubles: a fraction is cut off, and whole numbers are exact up to 2^53.
    c->stamp = qint64(stamp.toDouble());
    c->refreshStatus = o.value(QStringLiteral("refresh_status")).toInt(0);
    if (c->refreshStatus != 0 && (c->refreshStatus < 100 || c->refreshStatus > 999))
        return QStringLiteral("\"refresh_status\" must be 0 or an HTTP status");
    c->data = o.value(QStringLiteral("data")).toArray();

    // Entries of other types stay in data but are not indexed. Ids are lowercased to serve as
    // keys, and a later entry with the same id replaces the earlier one.
    for (const QJsonValue &v : qAsConst(c->data)) {
        const QJsonObject e = v.toObject();
        const QString type = e.value(QStringLiteral("type")).toString();
        const QString id = e.value(QStringLiteral("_id")).toString().toLower();
        if (type == QLatin1String("vid") || type == QLatin1String("aud")) {
            LessonEntry lesson;
            lesson.listed = e.value(QStringLiteral("stat")).toInt(0) != 0;
            // at() past the end gives an undefined value, which reads as 0, so a missing or short
            // "size" leaves zeros.
            const QJsonArray size = e.value(QStringLiteral("size")).toArray();
            lesson.size[0] = qint64(size.at(0).toDouble());
            lesson.size[1] = qint64(size.at(1).toDouble());
            c->lessons.insert(id, lesson);
        } else if (type == QLatin1String("exm")) {
            ExamPolicy policy;
            policy.id = QByteArray::fromHex(id.toLatin1());
            const QJsonObject exam = e.value(QStringLiteral("exam")).toObject();
            policy.mark = exam.value(QStringLiteral("mark")).toInt();
            policy.questions = e.value(QStringLiteral("items")).toArray().size();
            c->exams.insert(id, policy);
        }
    }
    const QJsonObject exams = o.value(QStringLiteral("exams")).toObject();
    for (auto it = exams.begin(); it != exams.end(); ++it) {
        const QString id = it.key().toLower();
        // This pass must follow the one over "data". Without the check, operator[] below would
        // quietly create an exam with no id or questions.
        if (!c->exams.contains(id))
            return QStringLiteral("\"exams\" names %1, which is no exam of \"data\"").arg(id);
        const QJsonObject p = it.value().toObject();
        c->exams[id].wait = qint64(p.value(QStringLiteral("wait")).toDouble());
        c->exams[id].retake = qint64(p.value(QStringLiteral("retake")).toDouble());
    }

    const QJsonObject crs{{QStringLiteral("info"), c->info}, {QStringLiteral("data"), c->data}};
    const QJsonObject answer{{QStringLiteral("crs"), crs},
                             {QStringLiteral("sec"), QString::fromLatin1(frames::stampBytes(c->stamp).toBase64())}};
    // Built last, since info must already hold the access segment. Later changes to info or data
    // would not show in it.
    c->refreshAnswer = QJsonDocument(answer).toJson(QJsonDocument::Compact);
    return {};
}

} // namespace

bool ContentStore::isHex(const QString &text, int digits)
{
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]*$"));
    return text.size() == digits && hex.match(text).hasMatch();
}

bool ContentStore::isSafeFileName(const QString &name)
{
    // A dot or dash cannot come first, which rules out hidden files and names that look like
    // options. The pattern alone would accept "a..b", so ".." is refused separately.
    static const QRegularExpression safe(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9._-]{0,127}$"));
    return safe.match(name).hasMatch() && !name.contains(QStringLiteral(".."));
}

bool ContentStore::isSafePictureName(const QString &name)
{
    // Pictures carry the names course authors gave them (spaces, "+", Persian letters, dots
    // inside); only what would leave the img/ folder is refused.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.size() > 255)
        return false;
    // Values under 0x20 are control characters, among them the null character and line breaks.
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20)
            return false;
    }
    return true;
}

bool ContentStore::load(const QString &folder, QString *error)
{
    const QDir dir(folder);
    if (!dir.exists()) {
        *error = QStringLiteral("content folder %1 does not exist").arg(folder);
        return false;
    }
    // The new list is built aside and without the lock, so lookups go on against the old one while
    // files are read.
    auto next = std::make_shared<Snapshot>();
    // Sorted by name, which fixes the order of the courses and so which one imagePath tries first.
    const QStringList subs = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &sub : subs) {
        if (!QFile::exists(dir.filePath(sub + QStringLiteral("/course.json"))))
            continue;
        auto course = std::make_shared<Course>();
        const QString problem = loadCourse(dir.filePath(sub), course.get());
        if (!problem.isEmpty()) {
            *error = sub + QStringLiteral(": ") + problem;
            return false;
        }
        // find returns a single course for a lid and cid, so a second course with the same pair is
        // an error. Sharing just the lid is allowed; withLid returns all such courses.
        for (const auto &other : *next) {
            if (other->lid == course->lid && other->cid == course->cid) {
                *error = sub + QStringLiteral(": the same lid and cid as ") + other->folder;
                return false;
            }
        }
        next->push_back(std::move(course));
    }
    // Folder and courses change under one lock. The mutex is not recursive: reload's call of
    // folder() has released it before load gets here.
    std::lock_guard<std::mutex> lock(mutex_);
    folder_ = dir.absolutePath();
    courses_ = std::move(next);
    return true;
}

QString ContentStore::folder() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return folder_;
}

std::shared_ptr<const ContentStore::Snapshot> ContentStore::snapshot() const
{
    // A caller that keeps the returned pointer goes on seeing the same courses after a later load.
    std::lock_guard<std::mutex> lock(mutex_);
    return courses_;
}

std::shared_ptr<const Course> ContentStore::find(const QByteArray &lid, const QByteArray &cid) const
{
    for (const auto &c : *snapshot()) {
        if (c->lid == lid && c->cid == cid)
            return c;
    }
    return nullptr;
}

std::vector<std::shared_ptr<const Course>> ContentStore::withLid(const QByteArray &lid) const
{
    std::vector<std::shared_ptr<const Course>> found;
    for (const auto &c : *snapshot()) {
        if (c->lid == lid)
            found.push_back(c);
    }
    return found;
}

// The name is checked before it is joined to a path. When several courses have a picture of this
// name, the first in folder order wins.
QString ContentStore::imagePath(const QString &name) const
{
    if (!isSafePictureName(name))
        return {};
    for (const auto &c : *snapshot()) {
        const QString path = c->folder + QStringLiteral("/img/") + name;
        if (QFileInfo(path).isFile())
            return path;
    }
    return {};
}
