#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

struct ContentItem;

// The lessons the night window fetches on its own: the next few of every course the student
// is taking, as they would play. The choice is a pure function of what it is given, so it is
// tested with a clock and a disk of the test's own; the rows it reads and writes are below.

// A course is being taken while it was opened within this many days.
constexpr int kPrefetchTakingDays = 14;
constexpr int kPrefetchMaxCount = 10;
constexpr int kPrefetchDefaultCount = 3;
constexpr qint64 kGigabyte = 1000LL * 1000 * 1000;

struct PrefetchCourse
{
    QByteArray lid, cid;
    QString folder;
    qint64 lastOpenedMs = 0; // the library's "last"; 0 = never opened
    QByteArray lastPlayed;   // the lesson played last, empty when none was
    std::vector<std::shared_ptr<ContentItem>> items; // content order, gates applied
};

struct PrefetchRules
{
    QDateTime now;
    int count = kPrefetchDefaultCount; // per course
    bool vlow = false;                 // the variant rule's setting
    qint64 reserveBytes = 2 * kGigabyte;
    // Entries the student took off the list this night (prefetchKey), not chosen again.
    QSet<QByteArray> removed;
    // The disk as it is: a file's length (0 when missing) and a folder's free bytes.
    std::function<qint64(const QString &path)> lengthOnDisk;
    std::function<qint64(const QString &folder)> freeBytes;
};

struct PrefetchPick
{
    QByteArray lid, cid, mid;
    bool low = false;
    qint64 size = 0;
    QString name;
    QString path;
};

// The entry a pick becomes: lid, cid, mid and the variant, as one id for the additive rows.
QByteArray prefetchKey(const QByteArray &lid, const QByteArray &cid, const QByteArray &mid, bool low);

// Courses opened within the last 14 days, most recent first; in each, the lessons after the
// last one played (from the start when none was) in content order whose chosen variant is not
// complete on disk, skipping lessons behind an exam not passed yet, at most `count` of them
// (a removed one takes its place). A lesson whose rest would leave less than the reserve free
// on its folder's disk ends that course's choice.
std::vector<PrefetchPick> choosePrefetch(const std::vector<PrefetchCourse> &courses, const PrefetchRules &rules);

// Whether a transfer of `remaining` bytes into folder keeps the reserve free.
bool keepsReserve(qint64 freeBytes, qint64 remaining, qint64 reserveBytes);

// The library as the choice needs it: every course with its content built and gated, its
// last opening and the lesson played last.
std::vector<PrefetchCourse> readPrefetchCourses();

// Additive rows of metas (id = the key named, key = one of these; num = the night's day).
enum PrefetchMeta {
    MetaChosen = 25,     // id: prefetchKey; the entry was queued by the program
    MetaRemoved = 26,    // id: prefetchKey; the student removed it on the night of num
};
// The night a moment belongs to: the date its window starts on.
qint64 nightNumber(const QDateTime &now);
// The lesson a course played last: a configs row "played." + hex lid + "." + hex cid holding
// the lesson's hex id and the time in ms since 1970 (the configuration loader skips the key).
QString lastPlayedKey(const QByteArray &lid, const QByteArray &cid);
void storeLastPlayed(const QByteArray &lid, const QByteArray &cid, const QByteArray &mid, qint64 msecsSinceEpoch);
QByteArray lastPlayed(const QByteArray &lid, const QByteArray &cid);
void markChosen(const QByteArray &key, qint64 night);
bool isChosen(const QByteArray &key);
void forgetChosen(const QByteArray &key);
void markRemoved(const QByteArray &key, qint64 night);
QSet<QByteArray> removedOn(qint64 night);
