#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QPair>
#include <QString>
#include <QVector>

#include <memory>
#include <vector>

// The student's own record of a course, kept beside the rest and never sent anywhere: which
// stretches of each lesson were heard, which lessons count as done, the lesson to continue,
// the speed chosen per course and how long ago a lesson was left. All of it lives in rows the
// rest of the program ignores (metas rows with a key other than 0, configs keys of its own),
// so a database written with it reads the same without it, and the other way round. Every
// function here runs on the user-interface thread, on Qt's default connection.

// The seconds of a lesson that were heard: a union of half-open stretches [from, to),
// sorted, never overlapping and never touching (touching stretches are joined).
class Coverage
{
public:
    using Stretch = QPair<int, int>;

    // Adds [from, to); a stretch of no length (or a reversed one) adds nothing, and the part
    // before 0 is dropped.
    void add(int from, int to);
    void add(const Coverage &other);
    const QVector<Stretch> &stretches() const { return m_stretches; }
    bool isEmpty() const { return m_stretches.isEmpty(); }
    // Seconds heard inside [0, duration): what lies past the lesson's end does not count.
    int covered(int duration) const;

    // The stored form: pairs of big-endian 32-bit seconds. Anything that does not read as
    // such (a short tail, a reversed pair) is skipped, so a damaged row loses only itself.
    QByteArray encode() const;
    static Coverage decode(const QByteArray &bytes);

    bool operator==(const Coverage &other) const { return m_stretches == other.m_stretches; }
    bool operator!=(const Coverage &other) const { return !(*this == other); }

private:
    QVector<Stretch> m_stretches;
};

// A lesson counts as done once this share of it was heard.
constexpr int kDonePercent = 90;
bool coverageDone(int covered, int duration);

// What the course page shows of a lesson.
enum class LessonMark { None = 0, Partly = 1, Done = 2 };
// The student's own word on a lesson, which outranks what was heard.
enum class DoneMark { Heard = 0, MarkedDone = 1, MarkedNotDone = 2 };
LessonMark lessonMark(const Coverage &coverage, int duration, DoneMark mark);

// The seconds heard in the lesson being played: a stretch runs from the start or a jump to
// the last second reported before the next jump or the stop. The player reports a second
// only as it hears it, so a pause adds nothing and a jump covers nothing between.
class HeardLog
{
public:
    void played(int second, bool jumped);
    // Everything heard so far, the stretch under way included.
    Coverage heard() const;
    void reset() { *this = HeardLog(); }

private:
    Coverage m_closed;
    int m_start = -1; // -1: nothing reported yet
    int m_last = -1;
};

// Seconds to go back when a lesson is resumed after being left for `away` seconds: the
// student hears the sentence again after a long break.
//   less than 5 minutes: 0, from 5 minutes: 3, from an hour: 10, from a day: 30.
int rewindSeconds(qint64 away);
// The second to start at: position minus the rewind, never before 0.
int rewoundPosition(int position, qint64 away);

// The rows.
namespace companion {

// metas keys (id = lesson id, or lid + cid for a course); key 0 is the resume position.
constexpr int kCoverageKey = 1;  // buf: encoded Coverage; num: the DoneMark
constexpr int kLeftAtKey = 2;    // num: when the lesson was last heard, seconds since the epoch
constexpr int kSpeedKey = 3;     // id lid + cid; num: the speed slider's value (0..15, 5 = 1.0x)
constexpr int kLastLessonKey = 4; // id lid + cid; buf: the id of the lesson last played in it

Coverage storedCoverage(const QByteArray &mid);
DoneMark storedMark(const QByteArray &mid);
// Merges heard into the stored union (never shrinks it); true when the row changed.
bool mergeCoverage(const QByteArray &mid, const Coverage &heard);
void storeMark(const QByteArray &mid, DoneMark mark);

// When the lesson was last heard (invalid when never).
QDateTime leftAt(const QByteArray &mid);
void storeLeftAt(const QByteArray &mid, const QDateTime &when);

// The speed slider value chosen for a course, or -1 when none was.
int courseSpeed(const QByteArray &lid, const QByteArray &cid);
void storeCourseSpeed(const QByteArray &lid, const QByteArray &cid, int value);

// The lesson to continue: the course it was played in and its id. The position is the
// lesson's resume row, so the two never disagree.
struct ContinueRecord
{
    bool valid = false;
    QByteArray lid, cid, mid;
};
ContinueRecord continueRecord();
void storeContinue(const QByteArray &lid, const QByteArray &cid, const QByteArray &mid);
// The lesson last played in a course (empty when none).
QByteArray courseLastLesson(const QByteArray &lid, const QByteArray &cid);

// configs keys of the settings group; each is on unless its row holds "0".
extern const char *const kContinueSetting; // the courses page offers the lesson to continue
extern const char *const kCoverageSetting; // marks, progress and the slider's band
extern const char *const kRewindSetting;   // the smart rewind
extern const char *const kSpeedSetting;    // speed per course and its key
bool enabled(const char *setting);
void setEnabled(const char *setting, bool on);

} // namespace companion

// A course's progress from its content document and the rows of its lessons.
struct CourseProgress
{
    int lessons = 0;     // lessons of the content, each counted once
    int done = 0;        // of which done
    int secondsLeft = 0; // at 1x: the parts of lessons not done that were not heard
};
CourseProgress courseProgress(const QJsonArray &content);
struct ContentItem;
CourseProgress courseProgress(const std::vector<std::shared_ptr<ContentItem>> &items);
// One lesson's part of it, read from the lesson's rows.
struct LessonProgress
{
    bool done = false;
    int secondsLeft = 0; // 0 when done
};
LessonProgress lessonProgress(const ContentItem &lesson);

// "3 of 12" and "1:02:03" texts are built by the pages; this is the lesson's title and
// duration as the content names them (empty title when the lesson is not in it).
struct LessonTitle
{
    bool found = false;
    QString title;
    int seconds = 0;
};
LessonTitle lessonTitle(const QJsonArray &content, const QByteArray &mid);

// "mm:ss" (or "h:mm:ss" from an hour) of a position, with leading zeros kept for minutes.
QString clockText(int seconds);
