/*
 * Keeps the queued lesson files in memory and in the downloads table, and feeds them one at a time
 * to a worker while the night window is open and nothing is paused. The window, pause and entry
 * operations lead to startNext, which picks an entry, or to stop. The worker's reports come back
 * through onReport, which removes a finished entry or records how the transfer ended, then moves
 * the queue on. Rows are loaded on construction, but nothing starts until setWindow has opened the
 * window.
 */
#include "core/downloadqueue.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>

#include "core/nightwindow.h"
#include "core/course.h"
#include "core/refresh.h"

namespace {
constexpr int kOff = -1;
constexpr int kLastStartHour = 23;
constexpr int kEndOfDay = 24;

// Paths are compared as absolute, clean paths: the window and the queue build them apart.
QString samePathForm(const QString &path)
{
    return path.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}
} // namespace

DownloadQueue::DownloadQueue(std::unique_ptr<SchedulerClock> clock, std::chrono::milliseconds retryWait,
                             QObject *parent)
    : QObject(parent)
    , m_clock(clock ? std::move(clock) : std::make_unique<SystemClock>())
    , m_worker(std::make_unique<SDownloader>(retryWait))
{
    qRegisterMetaType<DownloadEntry>();
    // Queued, so a report is handled from the event loop and never in the middle of another queue
    // method. It can therefore arrive after a newer transfer has begun, which is why reports carry
    // a transfer number.
    connect(m_worker.get(), &SDownloader::report, this, &DownloadQueue::onReport, Qt::QueuedConnection);
    load();
}

DownloadQueue::~DownloadQueue()
{
    // The armed callback holds this object's pointer, so the timer is disarmed first; the worker
    // is then disconnected before its shutdown can report to a half-destroyed queue.
    m_clock->disarm();
    disconnect(m_worker.get(), nullptr, this, nullptr);
    m_worker.reset(); // ends the transfer and the thread
}

void DownloadQueue::load()
{
    // Ordering by the growing id restores the order in which addEntry appended the entries. State
    // and detail have no column, so an entry that failed in the last run starts as Waiting.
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
        m_entries.push_back(e);
    }
}

DownloadEntry *DownloadQueue::find(qint64 id)
{
    auto it = std::find_if(m_entries.begin(), m_entries.end(), [id](const DownloadEntry &e) { return e.id == id; });
    return it == m_entries.end() ? nullptr : &*it;
}

const DownloadEntry *DownloadQueue::entry(qint64 id) const
{
    // The pointer refers into the vector, so it holds only until an entry is added or removed.
    return const_cast<DownloadQueue *>(this)->find(id);
}

void DownloadQueue::setWindow(int from, int till)
{
    if (from < kOff || from > kLastStartHour)
        from = kOff; // no such hour: nothing can be scheduled by it
    m_from = from;
    // The window ends on the same day, at least one hour after it starts: from 22 with till 6
    // gives 23, and from 23 always gives 24. Limiting from to 23 above keeps the lower bound
    // within the upper one, as std::clamp requires.
    m_till = from == kOff ? till : std::clamp(till, from + 1, kEndOfDay);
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
    m_open = state.open;
    // Each evaluation arms the next one, so the window keeps opening and closing without outside
    // calls.
    m_clock->arm(state.recheckMs, [this] { evaluate(); });
    if (m_paused || !m_open)
        stop(false);
    else
        startNext();
    emit scheduleChanged();
}

void DownloadQueue::stop(bool wait)
{
    m_worker->stop(wait);
}

void DownloadQueue::startNext()
{
    if (m_paused || !m_open || m_worker->busy() || m_entries.empty())
        return;
    for (DownloadEntry &e : m_entries) {
        // An interrupted entry has state -1 and does not count as failed, so it keeps its place
        // and is tried again before later ones.
        if (e.failed())
            continue;
        const CourseRow row = readCourseRow(e.lid, e.cid);
        // Without its course the entry's folder is unknown: it waits, visibly, for the user
        // to delete it (or to add the course again and reset the errors).
        if (!row.found || row.path.isEmpty() || !QDir::isAbsolutePath(row.path)) {
            // NoCourse counts as failed, so later passes skip this entry until resetErrors.
            setState(e, DownloadEntry::NoCourse, 0);
            emit errorsShown();
            continue;
        }
        const QString file = lessonFileName(e.mid, e.low);
        const QString urlPattern = QStringLiteral("http%1://dl%2")
            + downloadBase(row.lid, row.cid, parseCourseInfo(row.info.toUtf8())) + file;
        // Id, path and number are set before the worker begins, since onReport and the file checks
        // rely on them to recognise this transfer.
        m_currentId = e.id;
        m_currentPath = samePathForm(QDir(row.path).filePath(file));
        ++m_transfer;
        m_worker->begin(m_transfer, urlPattern, m_currentPath, e.size);
        emit entryStarted(e.id);
        return;
    }
}

void DownloadQueue::setState(DownloadEntry &entry, int state, int detail)
{
    entry.state = state;
    entry.detail = detail;
    emit entryState(entry.id, state, detail);
}

void DownloadQueue::onReport(quint64 transfer, qint64 position, int status, int detail)
{
    if (transfer != m_transfer)
        return; // a transfer that a newer one has replaced
    DownloadEntry *e = find(m_currentId);
    if (!e) {
        // The entry was removed while its transfer ran: its end lets the next one start.
        if (status != 0)
            startNext();
        return;
    }
    // Reaching the declared size is what completes an entry; a status of 0 short of that is mere
    // progress, any other marks the end of the transfer.
    const bool complete = e->size > 0 && position >= e->size;
    if (!complete) {
        // Integer division rounds down, so 199 of 200 bytes shows 99; a negative position counts
        // as 0.
        emit entryProgress(e->id, e->size > 0 ? int(std::max<qint64>(0, position) * 100 / e->size) : 0);
        if (status != 0)
            setState(*e, status, detail);
    }
    const bool failed = status > 0;
    // Removal erases the vector element, so e must not be used afterwards. removeEntry also sees
    // to the next start.
    if (complete)
        removeEntry(e->id);
    else if (status != 0)
        startNext();
    if (failed)
        emit errorsShown();
}

bool DownloadQueue::addEntry(const QByteArray &lid, const QByteArray &cid, const QByteArray &mid, bool low,
                             qint64 size, const QString &name)
{
    // A size of 0 could never satisfy the completion test in onReport, so it is refused here.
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
    m_entries.push_back(e);
    emit entryAdded(e);
    if (m_entries.size() == 1)
        emit emptyChanged(false);
    startNext();
    return true;
}

void DownloadQueue::removeEntry(qint64 id)
{
    auto it = std::find_if(m_entries.begin(), m_entries.end(), [id](const DownloadEntry &e) { return e.id == id; });
    if (it == m_entries.end())
        return;
    QSqlQuery q;
    q.prepare(QStringLiteral("DELETE FROM downloads WHERE id=?"));
    q.addBindValue(id);
    q.exec();
    m_entries.erase(it);
    emit entryRemoved(id);
    if (m_entries.empty())
        emit emptyChanged(true);
    if (id == m_currentId && m_worker->busy())
        stop(false); // its final report starts the next entry
    else
        startNext();
}

void DownloadQueue::setSuspended(bool suspended, const QString &lessonPath)
{
    // togglePause works on the same flag, so whichever call comes last decides whether the queue
    // is paused.
    m_paused = suspended;
    if (suspended || !m_open) {
        // The player must not open the file before the worker has let go of it.
        const bool wait = m_worker->busy() && !m_currentPath.isEmpty() && m_currentPath == samePathForm(lessonPath);
        stop(wait);
    } else {
        startNext();
    }
    emit scheduleChanged();
}

void DownloadQueue::releaseFile(const QString &path)
{
    // The entry stays queued. Because reports are queued, the next transfer cannot start from one
    // before the caller returns to the event loop, which leaves it time to delete the file.
    if (m_worker->busy() && !m_currentPath.isEmpty() && m_currentPath == samePathForm(path))
        stop(true);
}

void DownloadQueue::togglePause()
{
    m_paused = !m_paused;
    if (!m_paused && m_open)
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
    // Emitted before startNext, which may at once find a course still absent and announce errors
    // again.
    emit errorsReset();
    startNext();
}
