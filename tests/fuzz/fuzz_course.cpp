// libFuzzer target for the course documents: arbitrary bytes go through parsing, the content
// builder and the picture-name collection, and the results are checked for the invariants
// the course page relies on. Files are never touched.
#include <QGuiApplication>
#include <QSet>

#include "core/course.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

void checkContent(const CourseContent &content)
{
    size_t placed = 0;
    for (const CourseEntry &entry : content.entries) {
        require(bool(entry.section) != bool(entry.item));
        placed += entry.section ? entry.section->items.size() : 1;
        if (entry.section) {
            for (const auto &item : entry.section->items)
                require(item->section.lock() == entry.section);
        }
    }
    require(placed == content.items.size());
    for (const QString &id : content.lessonIds)
        require(id.size() == 2 * kItemIdBytes);
    require(content.info.img.isEmpty() || isSafePictureName(content.info.img));

    int last = 0;
    for (const auto &item : content.items) {
        require(item->number > last);
        last = item->number;
        require(!item->current);
        if (item->gate) {
            require(item->gate->preq && item->gate->kind == KindExam && item->gate->number < item->number);
        }
        switch (item->kind) {
        case KindLesson: {
            const auto *lesson = dynamic_cast<const LessonItem *>(item.get());
            require(lesson && lesson->size != 0);
            // Only real ids name files, resume rows and records; pictures are plain names.
            require(lesson->id.size() == kItemIdBytes && content.lessonIds.contains(lesson->hexId()));
            require(lesson->img.isEmpty() || isSafePictureName(lesson->img));
            break;
        }
        case KindText:
            require(dynamic_cast<const TextItem *>(item.get()) != nullptr);
            break;
        case KindExam: {
            const auto *exam = dynamic_cast<const ExamItem *>(item.get());
            require(exam && exam->count == exam->questions.size() && exam->id.size() == kItemIdBytes);
            for (const QJsonValue &question : exam->questions)
                require(decodeItemId(question.toObject().value(QStringLiteral("_id"))).size() == kItemIdBytes);
            break;
        }
        default:
            require(false);
        }
        const QString text = durationText(item->seconds);
        require(text.isEmpty() == (item->seconds <= 0 || item->seconds >= 24 * 3600));
        hasDescription(item->desc);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The description test converts HTML through QtGui's text document.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "fuzz_course";
    static char *argv[] = {name, nullptr};
    static QGuiApplication *app = new QGuiApplication(argc, argv);
    Q_UNUSED(app)
    // Load fonts once here, so their one-time set-up is not taken for a leak of some input.
    hasDescription(QStringLiteral("<b>warm-up</b>"));
    return 0;
}

// Bytes before the first NUL are the info object, the rest the content array; without a NUL
// both documents read the same bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    const int cut = bytes.indexOf('\0');
    const QByteArray infoText = cut < 0 ? bytes : bytes.left(cut);
    const QByteArray contentText = cut < 0 ? bytes : bytes.mid(cut + 1);

    const QJsonObject info = parseCourseInfo(infoText);
    const QJsonArray array = parseCourseContent(contentText);
    readCourseInfo(info);

    const CourseContent content = buildCourseContent(QStringLiteral("/fuzz/course"), info, array,
                                                     {QStringLiteral("0a"), QStringLiteral("AB")});
    checkContent(content);

    const QStringList names = collectPictureNames(info, array);
    QSet<QString> seen;
    for (const QString &name : names) {
        require(isSafePictureName(name) && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')));
        require(!seen.contains(name));
        seen.insert(name);
    }
    return 0;
}
