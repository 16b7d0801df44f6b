#include "core/course.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTime>
#include <QUrl>

#include <algorithm>
#include <limits>

#include "core/richtext.h"

namespace {

// Item ids are 12 bytes, written as 24 hexadecimal digits in the documents.
constexpr int kIdDigits = 2 * kItemIdBytes;
// A day in seconds: durations from here on are no time of day and show no text.
constexpr int kSecondsPerDay = 24 * 60 * 60;

// Durations come from products of document values, so they are computed wide and clamped
// rather than allowed to overflow.
int clampToInt(qint64 value)
{
    return int(std::clamp<qint64>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

QByteArray decodeId(const QJsonValue &value)
{
    return QByteArray::fromHex(jsonString(value).toLatin1());
}

// Lessons and exams name stored things by their id (files, resume rows, records, the passed
// list), so theirs must be a real id; text pages and sections are stored under none.
bool needsItemId(const QString &type)
{
    return type == QLatin1String("vid") || type == QLatin1String("aud") || type == QLatin1String("exm");
}

QString safePictureName(const QJsonValue &value)
{
    const QString name = jsonString(value);
    return isSafePictureName(name) ? name : QString();
}

// Questions are reported by their id; one without a real id could only be credited wrongly.
QJsonArray questionsWithIds(const QJsonArray &items)
{
    QJsonArray kept;
    for (const QJsonValue &question : items) {
        if (question.isObject() && !decodeItemId(question.toObject().value(QLatin1String("_id"))).isEmpty())
            kept.append(question);
    }
    return kept;
}

} // namespace

bool examTooLarge(const QJsonArray &questions)
{
    if (questions.size() > kMaxExamQuestions)
        return true;
    qint64 total = 0;
    const auto tooLong = [&total](const QJsonValue &text) {
        const int length = text.isString() ? text.toString().size() : 0;
        total += length;
        return length > kMaxExamTextChars || total > kMaxExamTotalChars;
    };
    for (const QJsonValue &question : questions) {
        const QJsonObject q = question.toObject();
        if (tooLong(q.value(QLatin1String("desc"))))
            return true;
        const QJsonArray opts = q.value(QLatin1String("opts")).toArray();
        if (opts.size() > kMaxQuestionOptions)
            return true;
        for (const QJsonValue &option : opts) {
            if (tooLong(option))
                return true;
        }
    }
    return false;
}

namespace {

bool isLessonType(const QString &type)
{
    return type == QLatin1String("vid") || type == QLatin1String("aud");
}

void fillCommon(ContentItem &item, int kind, const QJsonObject &e, const QString &type)
{
    item.kind = kind;
    item.id = decodeId(e.value(QLatin1String("_id")));
    item.type = type;
    item.name = jsonString(e.value(QLatin1String("name")));
    item.desc = jsonString(e.value(QLatin1String("desc")));
}

std::shared_ptr<ContentItem> makeLesson(const QJsonObject &e, const QString &type, const QString &folder)
{
    auto lesson = std::make_shared<LessonItem>();
    fillCommon(*lesson, KindLesson, e, type);
    lesson->seconds = jsonInt(e.value(QLatin1String("time"))) / 1000;
    lesson->audio = type == QLatin1String("aud");
    // Shown from the data folder: only a plain name may reach a file path.
    lesson->img = safePictureName(e.value(QLatin1String("img")));
    const QJsonArray size = jsonArray(e.value(QLatin1String("size")));
    lesson->size = jsonInt64(size.at(0));
    lesson->lowSize = jsonInt64(size.at(1));
    const QJsonArray marks = jsonArray(e.value(QLatin1String("items")));
    for (const QJsonValue &mark : marks) {
        if (!mark.isObject())
            continue; // a chapter mark that is not an object carries nothing to show
        const QJsonObject m = mark.toObject();
        lesson->chapters.append(Chapter{jsonString(m.value(QLatin1String("name"))), jsonInt(m.value(QLatin1String("time")))});
    }
    lesson->folder = folder;
    return lesson;
}

QString dataFolderAddress(const QString &dataFolder)
{
    QString address = QString::fromLatin1(QUrl::fromLocalFile(dataFolder).toEncoded(QUrl::FullyEncoded));
    // Left as they are by the encoding, but meaningful inside an html attribute.
    address.replace(QLatin1Char('\''), QLatin1String("%27"));
    address.replace(QLatin1Char('&'), QLatin1String("%26"));
    return address;
}

std::shared_ptr<ContentItem> makeText(const QJsonObject &e, const QString &type, const QString &dataFolder)
{
    auto text = std::make_shared<TextItem>();
    fillCommon(*text, KindText, e, type);
    text->seconds = clampToInt(qint64(jsonInt(e.value(QLatin1String("time")))) * 60);
    text->text = jsonString(e.value(QLatin1String("text")));
    // Bodies reference their pictures as "/img/..."; those were fetched into the data folder.
    // The folder goes in as a file address, encoded: a raw path with "#" or "?" would be read
    // as the address's fragment or query, and a quote or "&" would end or change the html.
    text->text.replace(QStringLiteral("/img"), dataFolderAddress(dataFolder));
    return text;
}

std::shared_ptr<ExamItem> makeExam(const QJsonObject &e, const QString &type, const QSet<QString> &passed)
{
    auto exam = std::make_shared<ExamItem>();
    fillCommon(*exam, KindExam, e, type);
    const QJsonObject settings = jsonObject(e.value(QLatin1String("exam")));
    const QJsonArray items = jsonArray(e.value(QLatin1String("items")));
    exam->questions = questionsWithIds(items);
    exam->count = exam->questions.size();
    exam->unusable = (exam->count == 0 && !items.isEmpty()) || examTooLarge(exam->questions);
    exam->mark = jsonInt(settings.value(QLatin1String("mark")));
    exam->minutes = jsonInt(settings.value(QLatin1String("time")));
    exam->wait = jsonInt(settings.value(QLatin1String("wait")));
    exam->preq = jsonInt(settings.value(QLatin1String("preq"))) != 0;
    exam->online = jsonInt(settings.value(QLatin1String("online"))) != 0;
    exam->seconds = clampToInt(qint64(exam->minutes) * 60);
    exam->passed = passed.contains(exam->hexId());
    return exam;
}

void addPicture(const QString &name, QStringList &names, QSet<QString> &seen)
{
    if (!isSafePictureName(name) || seen.contains(name))
        return;
    seen.insert(name);
    names.append(name);
}

// Depth is bounded by the JSON parser's own nesting limit, so plain recursion is safe.
void collectElementPictures(const QJsonArray &elements, QStringList &names, QSet<QString> &seen)
{
    for (const QJsonValue &value : elements) {
        if (!value.isObject())
            continue;
        const QJsonObject e = value.toObject();
        const auto nested = e.constFind(QLatin1String("items"));
        if (nested != e.constEnd() && nested->isArray())
            collectElementPictures(nested->toArray(), names, seen);
        addPicture(jsonString(e.value(QLatin1String("img"))), names, seen);
        const QJsonArray imgs = jsonArray(e.value(QLatin1String("imgs")));
        for (const QJsonValue &img : imgs)
            addPicture(jsonString(img), names, seen);
    }
}

} // namespace

QByteArray decodeItemId(const QJsonValue &value)
{
    // fromHex skips what is no digit, so the text itself is checked first.
    static const QRegularExpression kId(QStringLiteral("^[0-9A-Fa-f]{%1}$").arg(kIdDigits));
    const QString text = jsonString(value);
    if (!kId.match(text).hasMatch())
        return QByteArray();
    return QByteArray::fromHex(text.toLatin1());
}

int jsonInt(const QJsonValue &value)
{
    if (!value.isDouble())
        return 0;
    const double d = value.toDouble();
    // The negated test also catches NaN.
    if (!(d >= double(std::numeric_limits<int>::min()) && d <= double(std::numeric_limits<int>::max())))
        return 0;
    return int(d);
}

qint64 jsonInt64(const QJsonValue &value)
{
    if (!value.isDouble())
        return 0;
    const double d = value.toDouble();
    // Doubles hold every byte length up to 2^53 exactly; beyond that reads as 0 like any junk.
    constexpr double kLimit = 9007199254740992.0;
    if (!(d >= -kLimit && d <= kLimit))
        return 0;
    return qint64(d);
}

QString jsonString(const QJsonValue &value)
{
    return value.toString();
}

QJsonArray jsonArray(const QJsonValue &value)
{
    return value.toArray();
}

QJsonObject jsonObject(const QJsonValue &value)
{
    return value.toObject();
}

QJsonObject parseCourseInfo(const QByteArray &text)
{
    const QJsonDocument doc = QJsonDocument::fromJson(text);
    return doc.isObject() ? doc.object() : QJsonObject();
}

QJsonArray parseCourseContent(const QByteArray &text)
{
    const QJsonDocument doc = QJsonDocument::fromJson(text);
    return doc.isArray() ? doc.array() : QJsonArray();
}

CourseInfo readCourseInfo(const QJsonObject &info)
{
    CourseInfo c;
    c.name = jsonString(info.value(QLatin1String("name")));
    c.desc = jsonString(info.value(QLatin1String("desc")));
    c.id = jsonString(info.value(QLatin1String("_id")));
    c.img = safePictureName(info.value(QLatin1String("img")));
    return c;
}

CourseContent buildCourseContent(const QString &folder, const QJsonObject &info, const QJsonArray &data,
                                 const QStringList &passedExams)
{
    CourseContent content;
    content.info = readCourseInfo(info);
    QSet<QString> passed;
    for (const QString &id : passedExams)
        passed.insert(id.toLower());
    const QString dataFolder = courseDataFolder(folder);

    int number = 0;
    std::shared_ptr<CourseSection> section;
    std::shared_ptr<ExamItem> gate;

    for (const QJsonValue &value : data) {
        const QJsonObject e = jsonObject(value);
        const QString type = jsonString(e.value(QLatin1String("type")));
        const bool lesson = isLessonType(type);
        if (needsItemId(type)) {
            // Skipped like an element that is no object: no number, no section, no gate.
            const QByteArray id = decodeItemId(e.value(QLatin1String("_id")));
            if (id.isEmpty())
                continue;
            // Hidden lessons count too: their files must survive the clean-up.
            if (lesson)
                content.lessonIds.insert(QString::fromLatin1(id.toHex()));
        }

        if (jsonInt(e.value(QLatin1String("stat"))) == 0)
            continue;
        if (lesson && jsonInt64(jsonArray(e.value(QLatin1String("size"))).at(0)) == 0)
            continue;

        if (type == QLatin1String("seg")) {
            section = std::make_shared<CourseSection>();
            section->name = jsonString(e.value(QLatin1String("name")));
            section->desc = jsonString(e.value(QLatin1String("desc")));
            content.entries.push_back(CourseEntry{section, nullptr});
            continue;
        }

        ++number;
        std::shared_ptr<ContentItem> item;
        std::shared_ptr<ExamItem> exam;
        if (lesson) {
            item = makeLesson(e, type, folder);
        } else if (type == QLatin1String("txt") || type == QLatin1String("dls")) {
            item = makeText(e, type, dataFolder);
        } else if (type == QLatin1String("exm")) {
            exam = makeExam(e, type, passed);
            item = exam;
        } else {
            continue; // unknown kind: its number stays used
        }

        item->number = number;
        item->section = section;
        item->gate = gate; // a prerequisite exam is itself gated by the one before it
        if (section)
            section->items.push_back(item);
        else
            content.entries.push_back(CourseEntry{nullptr, item});
        content.items.push_back(item);

        if (exam && exam->preq)
            gate = exam;
    }
    return content;
}

QString durationText(int seconds)
{
    if (seconds <= 0 || seconds >= kSecondsPerDay)
        return QString();
    static const QRegularExpression leadingZeros(QStringLiteral("^0*:?"));
    QString text = QTime::fromMSecsSinceStartOfDay(seconds * 1000).toString(QStringLiteral("h:mm:ss"));
    text.remove(leadingZeros);
    return text;
}

bool hasDescription(const QString &html)
{
    if (html.isEmpty())
        return false;
    const QString plain = richTextPlain(html);
    return std::any_of(plain.cbegin(), plain.cend(), [](QChar c) { return !c.isSpace(); });
}

QString courseDataFolder(const QString &folder)
{
    return QDir::cleanPath(QDir(folder).absoluteFilePath(QStringLiteral("data")));
}

bool isSafePictureName(const QString &name)
{
    // Only "." and ".." are path segments; dots inside a name ("q1..v2.png") are just dots.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    // Separators, drive letters and Qt resource prefixes would all leave the data folder.
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c.unicode() < 0x20)
            return false;
    }
    return !QDir::isAbsolutePath(name);
}

QStringList collectPictureNames(const QJsonObject &info, const QJsonArray &data)
{
    QStringList names;
    QSet<QString> seen;
    addPicture(jsonString(info.value(QLatin1String("img"))), names, seen);
    collectElementPictures(data, names, seen);
    return names;
}
