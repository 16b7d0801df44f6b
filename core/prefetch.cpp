/*
 * Picks the lessons to download ahead for recently opened courses and keeps the small database
 * records around that choice. readPrefetchCourses loads the courses with their items and last
 * played lesson; choosePrefetch then works on that list, taking the time, file lengths, free space
 * and removed keys from its rules. Last played lessons live in configs, one key per course, while
 * chosen and removed marks live in metas and are told apart by the key column. A removed mark
 * counts for a single night, a chosen one until it is forgotten.
 */
#include "core/prefetch.h"

#include <QHash>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>

#include "core/course.h"
#include "core/lessonfile.h"
#include "core/passedexams.h"
#include "core/refresh.h"

namespace {
constexpr qint64 kDayMs = 24LL * 3600 * 1000;
}

// The suffix gives the two variants of a lesson separate keys, so a mark on one does not touch the
// other.
QByteArray prefetchKey(const QByteArray &lid, const QByteArray &cid, const QByteArray &mid, bool low)
{
    return QByteArray(lid + cid + mid) + (low ? QByteArray("L") : QByteArray("N"));
}

bool keepsReserve(qint64 freeBytes, qint64 remaining, qint64 reserveBytes)
{
    // Equality passes: 10 free, 3 remaining and a reserve of 7 is still accepted.
    return freeBytes - remaining >= reserveBytes;
}

std::vector<PrefetchPick> choosePrefetch(const std::vector<PrefetchCourse> &courses, const PrefetchRules &rules)
{
    std::vector<const PrefetchCourse *> taking;
    const qint64 now = rules.now.toMSecsSinceEpoch();
    for (const PrefetchCourse &c : courses) {
        // A course never opened, or with a time in the future, is left out; an age of exactly
        // kPrefetchTakingDays days still counts.
        if (c.lastOpenedMs > 0 && c.lastOpenedMs <= now && now - c.lastOpenedMs <= kPrefetchTakingDays * kDayMs)
            taking.push_back(&c);
    }
    // The latest opened course comes first and so has first claim on the free space; equal times
    // keep their input order.
    std::stable_sort(taking.begin(), taking.end(),
                     [](const PrefetchCourse *a, const PrefetchCourse *b) { return a->lastOpenedMs > b->lastOpenedMs; });

    std::vector<PrefetchPick> picks;
    // Picks are not on disk yet, so the measured free space does not show them: with 10 free and 4
    // promised, the next lesson is judged against 6.
    QHash<QString, qint64> promised; // bytes already chosen per folder
    const int count = std::clamp(rules.count, 1, kPrefetchMaxCount);
    for (const PrefetchCourse *c : taking) {
        // Stays 0 when nothing was played or the lesson is no longer listed, so the course is then
        // taken from its beginning.
        size_t from = 0;
        if (!c->lastPlayed.isEmpty()) {
            for (size_t i = 0; i < c->items.size(); ++i) {
                if (c->items[i]->kind == KindLesson && c->items[i]->id == c->lastPlayed) {
                    from = i + 1;
                    break;
                }
            }
        }
        int taken = 0;
        for (size_t i = from; i < c->items.size() && taken < count; ++i) {
            const auto lesson = std::dynamic_pointer_cast<LessonItem>(c->items[i]);
            if (!lesson || lesson->kind != KindLesson || lesson->locked())
                continue;
            const LessonFile file = lessonFile(*lesson, rules.vlow, c->folder);
            if (file.size <= 0)
                continue;
            const qint64 have = rules.lengthOnDisk ? rules.lengthOnDisk(file.path) : 0;
            if (have >= file.size)
                continue; // on disk already: not one of the lessons to fetch
            // Counted before the removed check, so a removed lesson uses up its place: with a
            // count of 3 and one of them removed, two are picked and no later lesson moves up.
            ++taken;
            const QByteArray key = prefetchKey(c->lid, c->cid, lesson->id, file.low);
            if (rules.removed.contains(key))
                continue;
            // Only the missing part needs room: size 100 with 30 on disk leaves 70. A negative
            // length is treated as nothing held.
            const qint64 remaining = file.size - std::max<qint64>(0, have);
            const qint64 free = rules.freeBytes ? rules.freeBytes(c->folder) : 0;
            // Ends this course only, so a smaller lesson further on is not taken out of order; the
            // next course is still tried.
            if (!keepsReserve(free - promised.value(c->folder), remaining, rules.reserveBytes))
                break;
            promised[c->folder] += remaining;
            picks.push_back({c->lid, c->cid, lesson->id, file.low, file.size, lesson->name, file.path});
        }
    }
    return picks;
}

std::vector<PrefetchCourse> readPrefetchCourses()
{
    std::vector<PrefetchCourse> out;
    QSqlQuery q;
    if (!q.exec(QStringLiteral("SELECT lid, cid, data, info, path, last FROM courses")))
        return out;
    while (q.next()) {
        PrefetchCourse c;
        c.lid = q.value(0).toByteArray();
        c.cid = q.value(1).toByteArray();
        c.folder = q.value(4).toString();
        c.lastOpenedMs = q.value(5).toLongLong();
        // Checked before the content is parsed, since choosePrefetch would drop a course without
        // an opening time anyway.
        if (c.lastOpenedMs <= 0 || c.folder.isEmpty())
            continue;
        const CourseContent content = buildCourseContent(c.folder, parseCourseInfo(q.value(3).toByteArray()),
                                                         parseCourseContent(q.value(2).toByteArray()),
                                                         readPassedExams(c.lid, c.cid));
        c.items = content.items;
        out.push_back(std::move(c));
    }
    for (PrefetchCourse &c : out)
        c.lastPlayed = lastPlayed(c.lid, c.cid);
    return out;
}

// Numbers rise by one per day across month and year ends, which lets markRemoved find older nights
// with a plain comparison.
qint64 nightNumber(const QDateTime &now)
{
    // The window never spans midnight (it ends at 24 at the latest): its day is the date.
    return now.date().toJulianDay();
}

// Hex digits never contain a dot, so the two ids cannot run into each other.
QString lastPlayedKey(const QByteArray &lid, const QByteArray &cid)
{
    return QStringLiteral("played.") + QString::fromLatin1(lid.toHex()) + QLatin1Char('.') + QString::fromLatin1(cid.toHex());
}

void storeLastPlayed(const QByteArray &lid, const QByteArray &cid, const QByteArray &mid, qint64 msecsSinceEpoch)
{
    QSqlQuery q;
    q.prepare(QStringLiteral("REPLACE INTO configs (key, val) VALUES (?, ?)"));
    q.addBindValue(lastPlayedKey(lid, cid));
    // Id bytes 0A FF at time 1700 become "0aff 1700"; lastPlayed reads back only the part before
    // the space.
    q.addBindValue(QString(QString::fromLatin1(mid.toHex()) + QLatin1Char(' ') + QString::number(msecsSinceEpoch)));
    q.exec();
}

// Empty when there is no row or the query fails, which choosePrefetch treats as nothing played.
QByteArray lastPlayed(const QByteArray &lid, const QByteArray &cid)
{
    QSqlQuery q;
    q.prepare(QStringLiteral("SELECT val FROM configs WHERE key=?"));
    q.addBindValue(lastPlayedKey(lid, cid));
    if (!q.exec() || !q.next())
        return QByteArray();
    return QByteArray::fromHex(q.value(0).toString().section(QLatin1Char(' '), 0, 0).toLatin1());
}

void markChosen(const QByteArray &key, qint64 night)
{
    QSqlQuery q;
    q.prepare(QStringLiteral("REPLACE INTO metas (id, key, num) VALUES (?, ?, ?)"));
    q.addBindValue(key);
    q.addBindValue(int(MetaChosen));
    q.addBindValue(night);
    q.exec();
}

// Looks only for the row, whatever night it carries; a failed query reads as not chosen.
bool isChosen(const QByteArray &key)
{
    QSqlQuery q;
    q.prepare(QStringLiteral("SELECT num FROM metas WHERE id=? AND key=?"));
    q.addBindValue(key);
    q.addBindValue(int(MetaChosen));
    return q.exec() && q.next();
}

void forgetChosen(const QByteArray &key)
{
    QSqlQuery q;
    q.prepare(QStringLiteral("DELETE FROM metas WHERE id=? AND key=?"));
    q.addBindValue(key);
    q.addBindValue(int(MetaChosen));
    q.exec();
}

void markRemoved(const QByteArray &key, qint64 night)
{
    QSqlQuery q;
    q.prepare(QStringLiteral("REPLACE INTO metas (id, key, num) VALUES (?, ?, ?)"));
    q.addBindValue(key);
    q.addBindValue(int(MetaRemoved));
    q.addBindValue(night);
    q.exec();
    // Older nights' marks have done their work.
    QSqlQuery old;
    old.prepare(QStringLiteral("DELETE FROM metas WHERE key=? AND num<?"));
    old.addBindValue(int(MetaRemoved));
    old.addBindValue(night);
    old.exec();
}

// Matches the exact night: a mark made on night 100 is not returned for 101. A failed query gives
// an empty set.
QSet<QByteArray> removedOn(qint64 night)
{
    QSet<QByteArray> out;
    QSqlQuery q;
    q.prepare(QStringLiteral("SELECT id FROM metas WHERE key=? AND num=?"));
    q.addBindValue(int(MetaRemoved));
    q.addBindValue(night);
    if (q.exec()) {
        while (q.next())
            out.insert(q.value(0).toByteArray());
    }
    return out;
}
