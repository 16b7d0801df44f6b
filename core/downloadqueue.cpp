/*
 * Keeps the list of lesson files to fetch and runs one transfer at a time while the nightly window
 * is open. Entries are mirrored between the downloads table and a vector in queue order, while
 * their states live only in memory. A clock callback re-evaluates the window; each change to
 * window, pause, playback, metering or list ends in stopping the worker or in startNext, which
 * checks all the conditions itself. The worker answers through onReport, whose final report for
 * one transfer is what starts the next. Transfers are numbered, so reports still on their way from
 * an earlier one are ignored.
 */
#include "core/downloadqueue.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlQuery>
#include <QStorageInfo>
#include <QVariant>

#include <algorithm>

#include "core/nightwindow.h"
#include "core/config.h"
#include "core/course.h"
#include "core/prefetch.h"
#include "core/refresh.h"

namespace {
// Must stay negative: off() in the header tests for any start hour below 0.
constexpr int kOff = -1;
// The latest start still leaves one full hour before kEndOfDay, so the lower bound from + 1 in
// setWindow never exceeds the upper one, as std::clamp requires.
constexpr int kLastStartHour = 23;
constexpr int kEndOfDay = 24;

// Paths are compared as absolute, clean paths: the window and the queue build them apart.
QString samePathForm(const QString &path)
{
    // Makes the path absolute and removes "." and ".." parts, but neither resolves links nor folds
    // case. An empty path stays empty, and callers test for that before comparing.
    return path.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// Free bytes of the disk a folder is on; a folder not made yet is on its parent's disk.
qint64 freeBytesFor(const QString &folder)
{
    QString path = folder;
    // Climbs to the nearest existing ancestor: with only /a present, /a/b/c is measured at /a. A
    // root is its own parent, which ends the loop when even that is missing.
    while (!path.isEmpty() && !QFileInfo::exists(path)) {
        const QString up = QFileInfo(path).path();
        if (up == path)
            break;
        path = up;
    }
    const QStorageInfo disk(path);
    // An unreadable disk counts as having no room.
    return disk.isValid() ? disk.bytesAvailable() : 0;
}

// The night's account lives in one configs row, apart from the settings' keys.
const QString kReportKey = QStringLiteral("dlreport");
} // namespace

// Nothing is transferred yet after construction: the start hour is still off, so the window stays
// shut until setWindow is called.
DownloadQueue::DownloadQueue(std::unique_ptr<SchedulerClock> clock, std::chrono::milliseconds retryWait,
                             QObject *parent)
    : QObject(parent)
    , m_clock(clock ? std::move(clock) : std::make_unique<SystemClock>())
    , m_worker(std::make_unique<SDownloader>(retryWait))
{
    qRegisterMetaType<DownloadEntry>();
    // Queued, so that onReport runs on this object's thread, where the entries and the database
    // may be touched. The price is that a report can arrive after its transfer was stopped or
    // replaced.
    connect(m_worker.get(), &SDownloader::report, this, &DownloadQueue::onReport, Qt::QueuedConnection);
    load();
}

DownloadQueue::~DownloadQueue()
{
    // The timer's callback holds this object, so it is silenced before anything is taken apart.
    m_clock->disarm();
    disconnect(m_worker.get(), nullptr, this, nullptr);
    m_worker.reset(); // ends the transfer and the thread
}

// Rows carry no state, so an entry that failed in an earlier run starts again as Waiting. The
// chosen mark is not in the row either and is looked up by the entry's key. A failed query leaves
// the queue empty.
void DownloadQueue::load()
{
    QSqlQuery q;
    if (!q.exec(QStringLiteral("SELECT * FROM downloads ORDER BY id")))
        return;
    while (q.next()) {
        DownloadEntry e;
        e.id = q.value(QStringLiteral("id")).toLongLong();
        e.lid = q.value(QStringLiteral("lid")).toByteArray();
        e.cid = q.value(QStringLiteral("cid")).toByteArray();
        e.mid = q.value(QStringLiteral("mid")).toByteArray();
        e.low = q.value(QStringLiteral("low")).toInt() != 0;
        e.size = q.value(QStringLiteral("size")).toLongLong();
        e.name = q.value(QStringLiteral("name")).toString();
        e.chosen = isChosen(prefetchKey(e.lid, e.cid, e.mid, e.low));
        m_entries.push_back(e);
    }
}

// The pointer goes into the vector: adding or erasing an entry makes it invalid.
DownloadEntry *DownloadQueue::find(qint64 id)
{
    auto it = std::find_if(m_entries.begin(), m_entries.end(), [id](const DownloadEntry &e) { return e.id == id; });
    return it == m_entries.end() ? nullptr : &*it;
}

const DownloadEntry *DownloadQueue::entry(qint64 id) const
{
    return const_cast<DownloadQueue *>(this)->find(id);
}

void DownloadQueue::setWindow(int from, int till)
{
    if (from < kOff || from > kLastStartHour)
        from = kOff; // no such hour: nothing can be scheduled by it
    m_from = from;
    // Keeps the window at least an hour long and inside one day: 1 to 7 stays as it is, while 22
    // to 6 becomes 22 to 23.
    m_till = from == kOff ? till : std::clamp(till, from + 1, kEndOfDay);
    // Forgetting that the window was open keeps evaluate from taking a change of hours for the end
    // of a night and recording leftovers. A running transfer goes on if the new window is open as
    // well.
    m_open = false;
    m_clock->disarm();
    if (from == kOff) {
        stop(false);
        emit scheduleChanged();
        return;
    }
    evaluate();
}

void DownloadQueue::evaluate()
{
    if (m_from == kOff)
        return;
    const WindowState state = evaluateWindow(m_from, m_till, m_clock->now());
    const bool wasOpen = m_open;
    m_open = state.open;
    // Each evaluation arms the next one, so the chain lasts until setWindow turns downloads off.
    m_clock->arm(state.recheckMs, [this] { evaluate(); });
    // Only the step from open to closed is recorded, before the transfer is told to stop; m_open
    // already holds the new value that prefetch and startNext read.
    if (wasOpen && !m_open)
        recordNightEnd();
    if (m_open)
        prefetch();
    if (paused() || !m_open || meteredBlocks())
        stop(false);
    else
        startNext();
    emit scheduleChanged();
}

void DownloadQueue::reevaluate()
{
    evaluate();
}

// Without wait the worker may stay busy for a moment. startNext refuses during that time, and the
// final report calls it again.
void DownloadQueue::stop(bool wait)
{
    m_worker->stop(wait);
    m_inFlight = false;
    updateHold();
}

// Announces changes only, so it can be called after every step that may alter m_inFlight or
// m_open.
void DownloadQueue::updateHold()
{
    const bool holding = m_inFlight && m_open;
    if (holding == m_holding)
        return;
    m_holding = holding;
    emit transferringChanged(holding);
}

QString DownloadQueue::entryPath(const DownloadEntry &e) const
{
    const CourseRow row = readCourseRow(e.lid, e.cid);
    if (!row.found || row.path.isEmpty() || !QDir::isAbsolutePath(row.path))
        return QString();
    return samePathForm(lessonFile(e.mid, e.low, e.size, row.path).path);
}

// Takes the first entry in queue order that has not failed; an Interrupted one counts, so it
// resumes before later entries. Callers need not check anything first, since a closed window, a
// pause, a metered connection or a busy worker ends the call at once.
void DownloadQueue::startNext()
{
    if (paused() || !m_open || meteredBlocks() || m_worker->busy() || m_entries.empty())
        return;
    for (DownloadEntry &e : m_entries) {
        if (e.failed())
            continue;
        // Read afresh for each attempt, so a course moved to another folder is downloaded to its
        // new place.
        const CourseRow row = readCourseRow(e.lid, e.cid);
        // Without its course the entry's folder is unknown: it waits, visibly, for the user
        // to delete it (or to add the course again and reset the errors).
        if (!row.found || row.path.isEmpty() || !QDir::isAbsolutePath(row.path)) {
            setState(e, DownloadEntry::NoCourse, 0);
            emit errorsShown();
            continue;
        }
        const LessonFile file = lessonFile(e.mid, e.low, e.size, row.path);
        // For a chosen entry only the missing part is weighed against the reserve: with 200 of 500
        // MB on disk, room for 300 is asked. One that does not fit is passed over without an error
        // and looked at again on the next call.
        const QString path = samePathForm(file.path);
        // What the program chose on its own never eats into the room the student keeps free.
        if (e.chosen && QFileInfo(path).size() < e.size
            && !keepsReserve(freeBytesFor(row.path), e.size - QFileInfo(path).size(), m_reserveBytes))
            continue;
        const QString urlPattern = file.urlPattern(downloadBase(row.lid, row.cid, parseCourseInfo(row.info.toUtf8())));
        m_currentId = e.id;
        m_currentPath = path;
        // Raised before the worker begins, so that whatever the previous transfer still has queued
        // no longer matches in onReport.
        ++m_transfer;
        m_worker->begin(m_transfer, urlPattern, m_currentPath, e.size);
        m_inFlight = true;
        updateHold();
        emit entryStarted(e.id);
        return;
    }
    updateHold();
}

void DownloadQueue::setState(DownloadEntry &entry, int state, int detail)
{
    entry.state = state;
    entry.detail = detail;
    emit entryState(entry.id, state, detail);
}

// Status 0 is progress, any other value ends the transfer: positive for a failure, negative for an
// interruption. The entry is looked up by id because it may have been removed since the transfer
// began.
void DownloadQueue::onReport(quint64 transfer, qint64 position, int status, int detail)
{
    if (transfer != m_transfer)
        return; // a transfer that a newer one has replaced
    DownloadEntry *e = find(m_currentId);
    // The transfer's final report, or a file that was complete before it began (which has no
    // other): the next one may start below, and nothing keeps the system awake for it.
    if (status != 0 || (e && e->size > 0 && position >= e->size))
        m_inFlight = false;
    if (!e) {
        // The entry was removed while its transfer ran: its end lets the next one start.
        if (status != 0)
            startNext();
        updateHold();
        return;
    }
    const bool complete = e->size > 0 && position >= e->size;
    if (!complete) {
        // Rounds down, so an unfinished file never shows 100: 999 of 1000 bytes gives 99.
        emit entryProgress(e->id, e->size > 0 ? int(std::max<qint64>(0, position) * 100 / e->size) : 0);
        if (status != 0)
            setState(*e, status, detail);
    }
    const bool failed = status > 0;
    if (complete) {
        // Recorded first, because dropEntry erases the entry that holds the name.
        record(QStringLiteral("done"), QJsonObject{{QStringLiteral("name"), e->name}});
        dropEntry(e->id, false);
    } else if (status != 0) {
        if (failed)
            record(QStringLiteral("failed"), QJsonObject{{QStringLiteral("name"), e->name},
                                                         {QStringLiteral("state"), status},
                                                         {QStringLiteral("detail"), detail}});
        // The new state is already set, so a failed entry is skipped here and cannot be picked
        // again in a loop.
        startNext();
    }
    // Settled last: when another entry was started above, listeners hear of no gap between the
    // two.
    updateHold();
    if (failed)
        emit errorsShown();
}

bool DownloadQueue::addEntry(const QByteArray &lid, const QByteArray &cid, const QByteArray &mid, bool low,
                             qint64 size, const QString &name)
{
    return insertEntry(lid, cid, mid, low, size, name, false);
}

bool DownloadQueue::insertEntry(const QByteArray &lid, const QByteArray &cid, const QByteArray &mid, bool low,
                                qint64 size, const QString &name, bool chosen)
{
    // A size of zero or less is refused because completion and percentages are both measured
    // against it.
    if (lid.isEmpty() || cid.isEmpty() || mid.isEmpty() || size <= 0)
        return false;
    QSqlQuery q;
    q.prepare(QStringLiteral("INSERT INTO downloads (lid, cid, mid, low, size, name) VALUES (?, ?, ?, ?, ?, ?)"));
    q.addBindValue(lid);
    q.addBindValue(cid);
    q.addBindValue(mid);
    q.addBindValue(low ? 1 : 0);
    q.addBindValue(size);
    q.addBindValue(name);
    // The unique index on lid, cid, mid and low rejects the row, so the normal and the low variant
    // of one lesson can be queued side by side, but neither twice.
    if (!q.exec())
        return false; // that variant of the lesson is queued already
    DownloadEntry e;
    e.id = q.lastInsertId().toLongLong();
    e.lid = lid;
    e.cid = cid;
    e.mid = mid;
    e.low = low;
    e.size = size;
    e.name = name;
    e.chosen = chosen;
    // Stored apart from the row, so that load can tell chosen entries again after a restart.
    if (chosen)
        markChosen(prefetchKey(lid, cid, mid, low), nightNumber(m_clock->now()));
    m_entries.push_back(e);
    emit entryAdded(e);
    if (m_entries.size() == 1)
        emit emptyChanged(false);
    startNext();
    return true;
}

void DownloadQueue::removeEntry(qint64 id)
{
    dropEntry(id, true);
}

void DownloadQueue::removeCourse(const QByteArray &lid, const QByteArray &cid)
{
    // The ids are gathered first because dropEntry erases from the vector being walked.
    std::vector<qint64> ids;
    for (const DownloadEntry &e : m_entries) {
        if (e.lid == lid && e.cid == cid)
            ids.push_back(e.id);
    }
    for (qint64 id : ids)
        dropEntry(id, false);
}

// Shared by removal, course removal and completion. Only byStudent marks a chosen lesson as
// removed for this night, which keeps prefetch from queueing it again.
void DownloadQueue::dropEntry(qint64 id, bool byStudent)
{
    auto it = std::find_if(m_entries.begin(), m_entries.end(), [id](const DownloadEntry &e) { return e.id == id; });
    if (it == m_entries.end())
        return;
    QSqlQuery q;
    q.prepare(QStringLiteral("DELETE FROM downloads WHERE id=?"));
    q.addBindValue(id);
    q.exec();
    if (it->chosen) {
        const QByteArray key = prefetchKey(it->lid, it->cid, it->mid, it->low);
        forgetChosen(key);
        if (byStudent)
            markRemoved(key, nightNumber(m_clock->now()));
    }
    m_entries.erase(it);
    emit entryRemoved(id);
    if (m_entries.empty())
        emit emptyChanged(true);
    if (id == m_currentId && m_worker->busy())
        stop(false); // its final report starts the next entry
    else
        startNext();
}

// Waits only if the worker is writing the very file to be played, since waiting blocks the
// interface thread; any other transfer is asked to stop and left to finish by itself.
void DownloadQueue::setSuspended(bool suspended, const QString &lessonPath)
{
    m_suspended = suspended;
    if (suspended || !m_open || paused() || meteredBlocks()) {
        // The player must not open the file before the worker has let go of it.
        const bool wait = m_worker->busy() && !m_currentPath.isEmpty() && m_currentPath == samePathForm(lessonPath);
        stop(wait);
    } else {
        startNext();
    }
    emit scheduleChanged();
}

// Queue and pause stay as they are. The stopped transfer's report is queued, so it cannot start
// anything until the caller has returned to the event loop.
void DownloadQueue::releaseFile(const QString &path)
{
    if (m_worker->busy() && !m_currentPath.isEmpty() && m_currentPath == samePathForm(path))
        stop(true);
}

void DownloadQueue::togglePause()
{
    m_userPaused = !m_userPaused;
    // During playback paused() remains true even when the student's pause is lifted, so downloads
    // wait for setSuspended(false).
    if (!paused() && m_open)
        startNext();
    else
        stop(false);
    emit scheduleChanged();
}

void DownloadQueue::resetErrors()
{
    for (DownloadEntry &e : m_entries) {
        e.state = DownloadEntry::Waiting;
        e.detail = 0;
    }
    emit errorsReset();
    startNext();
}

void DownloadQueue::setPrefetch(int count, qint64 reserveBytes)
{
    m_prefetchCount = std::clamp(count, 0, kPrefetchMaxCount);
    m_reserveBytes = std::max<qint64>(0, reserveBytes);
    if (m_open && m_from != kOff) {
        prefetch();
        // Needed even if prefetch added nothing: a smaller reserve can make room for chosen
        // entries passed over before.
        startNext();
    }
}

// Runs at every evaluation inside the window, paused or not. Repeats do no harm, as insertEntry
// refuses variants already queued.
void DownloadQueue::prefetch()
{
    if (m_prefetchCount <= 0 || !m_open)
        return;
    PrefetchRules rules;
    rules.now = m_clock->now();
    rules.count = m_prefetchCount;
    rules.vlow = Config::instance()->vlow.load();
    rules.reserveBytes = m_reserveBytes;
    rules.removed = removedOn(nightNumber(rules.now));
    rules.lengthOnDisk = [](const QString &path) { return QFileInfo(path).size(); };
    rules.freeBytes = freeBytesFor;
    for (const PrefetchPick &p : choosePrefetch(readPrefetchCourses(), rules))
        insertEntry(p.lid, p.cid, p.mid, p.low, p.size, p.name, true);
}

void DownloadQueue::setMetered(bool metered)
{
    if (metered == m_metered)
        return;
    m_metered = metered;
    if (!metered)
        m_meteredAllowed = false; // the student's word was for that connection
    if (meteredBlocks())
        stop(false);
    else
        startNext();
    emit scheduleChanged();
}

void DownloadQueue::allowMeteredOnce()
{
    if (!m_metered || m_meteredAllowed)
        return;
    m_meteredAllowed = true;
    startNext();
    emit scheduleChanged();
}

// A missing row or unreadable JSON gives an empty object, which record treats as a night not yet
// begun.
QJsonObject DownloadQueue::report() const
{
    QSqlQuery q;
    q.prepare(QStringLiteral("SELECT val FROM configs WHERE key=?"));
    q.addBindValue(kReportKey);
    if (!q.exec() || !q.next())
        return QJsonObject();
    return QJsonDocument::fromJson(q.value(0).toByteArray()).object();
}

void DownloadQueue::dismissReport()
{
    QSqlQuery q;
    q.prepare(QStringLiteral("DELETE FROM configs WHERE key=?"));
    q.addBindValue(kReportKey);
    q.exec();
    emit reportChanged();
}

// Each list is handled by itself and matched by name, so a lesson that failed and later finished
// the same night stands under both "failed" and "done".
void DownloadQueue::record(const QString &list, const QJsonObject &item)
{
    const qint64 night = nightNumber(m_clock->now());
    QJsonObject r = report();
    // A new night's account replaces the one before, read or not.
    if (r.value(QStringLiteral("night")).toDouble() != double(night))
        r = QJsonObject{{QStringLiteral("night"), double(night)}};
    QJsonArray items = r.value(list).toArray();
    // A lesson that fails again (after "Reset Errors") is named once, with its latest reason.
    const QString name = item.value(QStringLiteral("name")).toString();
    for (int i = 0; i < items.size(); ++i) {
        if (items.at(i).toObject().value(QStringLiteral("name")).toString() == name) {
            items.removeAt(i);
            break;
        }
    }
    items.append(item);
    r.insert(list, items);
    QSqlQuery q;
    q.prepare(QStringLiteral("REPLACE INTO configs (key, val) VALUES (?, ?)"));
    q.addBindValue(kReportKey);
    q.addBindValue(QJsonDocument(r).toJson(QJsonDocument::Compact));
    q.exec();
    emit reportChanged();
}

void DownloadQueue::recordNightEnd()
{
    // What is left when the window closes: the lessons with part of their file on disk.
    for (const DownloadEntry &e : m_entries) {
        if (e.failed())
            continue;
        const QString path = entryPath(e);
        const qint64 have = path.isEmpty() ? 0 : QFileInfo(path).size();
        // Untouched and complete files are left out; 300 of 400 bytes is recorded as 75 percent.
        // Failed entries were skipped above, having been recorded when they failed.
        if (have > 0 && have < e.size)
            record(QStringLiteral("partial"), QJsonObject{{QStringLiteral("name"), e.name},
                                                          {QStringLiteral("percent"), int(have * 100 / e.size)}});
    }
}
