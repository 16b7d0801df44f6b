#pragma once
#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>

#include "core/chapter.h"
#include "core/lessonfile.h"
#include <vector>

// The course documents (info object and content array) as the course page reads them.
// Every reader is lenient: a missing or wrong-typed key reads as "", 0 or an empty array,
// and nothing here ever reports an error. All of it lives on the user-interface thread.

// Item kind codes; the main window dispatches on them.
enum ContentKind { KindLesson = 0, KindText = 1, KindExam = 2 };

// Lenient readers shared by everything that looks into the documents.
int jsonInt(const QJsonValue &value);        // 32-bit signed; non-numbers, NaN and out-of-range read as 0
// Byte lengths: lesson files may be larger than 2 GiB, so these are read as 64-bit.
qint64 jsonInt64(const QJsonValue &value);
QString jsonString(const QJsonValue &value); // non-strings read as ""
QJsonArray jsonArray(const QJsonValue &value);
QJsonObject jsonObject(const QJsonValue &value);

// The id of a lesson, an exam or a question: exactly 24 hexadecimal digits, decoded to its 12
// bytes; anything else (missing, shorter, longer, other characters) gives an empty array.
constexpr int kItemIdBytes = 12;
QByteArray decodeItemId(const QJsonValue &value);

// An unparsable or wrong-typed document reads as an empty object or array.
QJsonObject parseCourseInfo(const QByteArray &text);
QJsonArray parseCourseContent(const QByteArray &text);

struct CourseInfo
{
    QString name; // course title
    QString desc; // HTML description for the courses page
    QString id;   // the course's own identifier string, kept but not shown
    QString img;  // picture file name inside the course's data folder
};
CourseInfo readCourseInfo(const QJsonObject &info);

struct ContentItem;
struct ExamItem;

struct CourseSection
{
    QString name;
    QString desc;
    std::vector<std::shared_ptr<ContentItem>> items; // in display order
};

// One shown element of the content array. Widgets keep a shared pointer to their item,
// so items outlive a rebuild of the page for as long as anything still refers to them.
struct ContentItem
{
    virtual ~ContentItem() = default;

    int kind = KindLesson;
    int number = 0;         // display number; unknown element types consume one too
    QByteArray id;          // hexadecimal-decoded "_id"
    QString type;           // "vid", "aud", "txt", "dls" or "exm"; names the icon
    QString name;
    QString desc;           // HTML, may be empty
    int seconds = 0;        // duration shown on the item
    std::weak_ptr<CourseSection> section; // weak: the section owns its items
    std::shared_ptr<ExamItem> gate;       // latest prerequisite exam before this item, or none
    bool current = false;   // the item open in the main area

    QString hexId() const { return QString::fromLatin1(id.toHex()); }
    QString icon() const { return QStringLiteral(":/img/") + type + QStringLiteral(".svg"); }
    // Read when the item is opened, so passing the gating exam unlocks it without a rebuild.
    bool locked() const;
};

struct LessonItem : ContentItem
{
    bool audio = false;
    QString img;           // picture file name inside the data folder
    qint64 size = 0;       // byte length of the normal file
    qint64 lowSize = 0;    // byte length of the low-complexity file, 0 when none is offered
    Chapters chapters;
    QString folder;        // the course folder holding the lesson files
};

struct TextItem : ContentItem
{
    QString text; // body with "/img" pointing at the course's data folder
};

struct ExamItem : ContentItem
{
    QJsonArray questions;
    int count = 0;    // number of questions
    int mark = 0;     // pass mark, percent
    int minutes = 0;  // duration
    int wait = 0;     // minutes before a retake
    bool preq = false;
    bool online = false;
    bool passed = false; // set again by the exam page when an attempt passes
    bool running = false; // an attempt is open; the window refuses to leave it
    // The server sent questions and none had a usable id (an attempt would score an empty
    // exam, 100 %, and open the gate), or more than the page can show (examTooLarge): the
    // exam is refused instead.
    bool unusable = false;
};

// Limits of one exam. Real exams hold tens of questions of a few options and a few hundred
// characters each; the page builds a label for every question and option, so beyond these an
// exam from a broken or hostile server would freeze the window for minutes.
constexpr int kMaxExamQuestions = 200;
constexpr int kMaxQuestionOptions = 10;
// Characters of one question's or option's text (html), and of all of them in one exam.
constexpr int kMaxExamTextChars = 5000;
constexpr int kMaxExamTotalChars = 250000;

// True when the questions pass one of the limits above.
bool examTooLarge(const QJsonArray &questions);

inline bool ContentItem::locked() const { return gate && !gate->passed; }

// One row of the page: a section (with its items) or an item placed before any section.
struct CourseEntry
{
    std::shared_ptr<CourseSection> section; // exactly one of the two is set
    std::shared_ptr<ContentItem> item;
};

struct CourseContent
{
    CourseInfo info;                                 // title and picture of the course
    std::vector<CourseEntry> entries;                // page order
    std::vector<std::shared_ptr<ContentItem>> items; // every item, in content order
    QSet<QString> lessonIds;                         // hex ids of every lesson element, shown or not
};

// Walks the content array once and builds the page's sections and items. Pure: touches no
// files (the lesson-file clean-up is a separate step). Lessons and exams whose id is not a
// real 12-byte id are skipped, as are the questions of an exam without one; picture names
// that are no plain file name read as empty.
CourseContent buildCourseContent(const QString &folder, const QJsonObject &info, const QJsonArray &data,
                                 const QStringList &passedExams);

// "h:mm:ss" of the time of day, leading zeros and colon trimmed ("05:30", "1:02:03");
// empty for 0 and for anything that is no time of day (negative, 24 hours or more).
QString durationText(int seconds);

// True when the HTML still has visible characters once converted to plain text.
bool hasDescription(const QString &html);

// Absolute path of the course's picture folder.
QString courseDataFolder(const QString &folder);

// A picture name is fetched only when it names a plain file directly inside the data folder.
bool isSafePictureName(const QString &name);

// Picture names to fetch: info "img", then for every element (its nested "items" first)
// "img" and "imgs", in document order, unsafe names skipped and repeats dropped.
QStringList collectPictureNames(const QJsonObject &info, const QJsonArray &data);
