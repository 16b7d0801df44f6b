#pragma once
#include <QByteArray>
#include <QJsonObject>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <vector>

#include "core/errors.h"
#include "core/nightwindow.h"
#include "core/sdownloader.h"


// One queued lesson file: a row of the downloads table and its state in this run.
struct DownloadEntry
{
    // States beside the server's statuses (401 and above); the failures are codes of
    // core/errors.h in the queue's own numbers (Error::queueState).
    enum State {
        Waiting = 0,      // never tried, or errors were reset
        Interrupted = -1, // the last transfer ended without an error; picked again
        NoSpace = Error::queueState(Error::DiskFull),    // not enough free space on the course's volume
        FileOpen = Error::queueState(Error::FileOpen),   // the file could not be opened, checked or positioned (detail: file error)
        FileWrite = Error::queueState(Error::FileWrite), // a write failed (detail: file error)
        NoCourse = Error::queueState(Error::CourseMissing), // the course is no longer in the library
    };

    qint64 id = 0;
    QByteArray lid, cid, mid;
    bool low = false;
    qint64 size = 0; // the declared length of the file
    QString name;
    int state = Waiting;
    int detail = 0;
    bool chosen = false; // queued by the program for the next lessons, not by the student

    bool failed() const { return state > 0; }
};
Q_DECLARE_METATYPE(DownloadEntry)

// The night download queue: the stored entries, the nightly window with its timer, the
// pause and playback suspension, and the decisions which file to fetch when. Everything
// here runs on the user-interface thread, which owns the database; the transfers themselves
// run in the worker (SDownloader). The downloads page shows what the signals say.
class DownloadQueue : public QObject
{
    Q_OBJECT
public:
    // Reads the stored queue. clock null: the local clock and a real timer. retryWait: the
    // worker's pause before asking again after a network failure.
    explicit DownloadQueue(std::unique_ptr<SchedulerClock> clock = nullptr,
                           std::chrono::milliseconds retryWait = SDownloader::kRetryWait, QObject *parent = nullptr);
    ~DownloadQueue() override;

    // The night window from the settings: from -1 turns downloads off; otherwise 0..23, and
    // till from + 1 .. 24 (out-of-range hours are brought into range).
    void setWindow(int from, int till);
    // Queues a lesson file; false (and nothing changes) when that variant is queued already.
    bool addEntry(const QByteArray &lid, const QByteArray &cid, const QByteArray &mid, bool low, qint64 size,
                  const QString &name);
    // The student takes the entry off the list (a lesson the program chose is not chosen
    // again that night).
    void removeEntry(qint64 id);
    // The course left the library: its entries go with it.
    void removeCourse(const QByteArray &lid, const QByteArray &cid);
    // Around playback: true when a lesson opens (its file path), false when it stops. The
    // transfer stops; when it writes that very file, this returns only once the file is let go.
    // The student's own pause is apart from this one and outlives the lesson.
    void setSuspended(bool suspended, const QString &lessonPath);
    void togglePause();
    void resetErrors();
    // The file is about to be deleted: a transfer writing it ends first (and the entry
    // starts again from nothing when it is picked next).
    void releaseFile(const QString &path);

    // The next lessons of the courses being taken, chosen when the window is open: count per
    // course (0: none), never leaving less than reserveBytes free on a course folder's disk.
    void setPrefetch(int count, qint64 reserveBytes);
    int prefetchCount() const { return m_prefetchCount; }
    // Looks at the window again now: after the machine slept, its timer may be far behind.
    void reevaluate();
    // The connection is metered: nothing starts or goes on, unless the student allows it
    // once (until the connection stops being metered).
    void setMetered(bool metered);
    void allowMeteredOnce();
    bool metered() const { return m_metered; }
    bool meteredBlocks() const { return m_metered && !m_meteredAllowed; }
    // What the night did (JSON: night, done, failed, partial), kept until dismissed.
    QJsonObject report() const;
    void dismissReport();
    const std::vector<DownloadEntry> &entries() const { return m_entries; }
    const DownloadEntry *entry(qint64 id) const;
    bool off() const { return m_from < 0; }
    int fromHour() const { return m_from; }
    int tillHour() const { return m_till; }
    bool windowOpen() const { return m_open; }
    // Paused by the student or for playback (the button shows either).
    bool paused() const { return m_userPaused || m_suspended; }
    bool userPaused() const { return m_userPaused; }
    bool suspended() const { return m_suspended; }
    // A transfer runs inside the window (the system must not sleep meanwhile).
    bool transferring() const { return m_holding; }
    bool busy() const { return m_worker->busy(); }
    // The entry of the transfer started last (0 before the first), and its file.
    qint64 currentId() const { return m_currentId; }
    QString currentPath() const { return m_currentPath; }
    SDownloader *worker() const { return m_worker.get(); }

signals:
    void entryAdded(const DownloadEntry &entry);
    void entryRemoved(qint64 id);
    void entryStarted(qint64 id);
    void entryProgress(qint64 id, int percent);
    void entryState(qint64 id, int state, int detail);
    // Some entry failed (the page offers "Reset Errors"), or the errors were reset.
    void errorsShown();
    void errorsReset();
    // Off/on, window open or closed, paused or not: the page's notice and pause button.
    void scheduleChanged();
    // The queue became empty or stopped being empty.
    void emptyChanged(bool empty);
    // A transfer started inside the window, or nothing transfers any more.
    void transferringChanged(bool transferring);
    void reportChanged();

private:
    void load();
    void evaluate();
    void startNext();
    void stop(bool wait);
    bool insertEntry(const QByteArray &lid, const QByteArray &cid, const QByteArray &mid, bool low, qint64 size,
                     const QString &name, bool chosen);
    void dropEntry(qint64 id, bool byStudent);
    void prefetch();
    void updateHold();
    void record(const QString &list, const QJsonObject &item);
    void recordNightEnd();
    QString entryPath(const DownloadEntry &e) const;
    void onReport(quint64 transfer, qint64 position, int status, int detail);
    DownloadEntry *find(qint64 id);
    void setState(DownloadEntry &entry, int state, int detail);

    std::unique_ptr<SchedulerClock> m_clock;
    std::unique_ptr<SDownloader> m_worker;
    std::vector<DownloadEntry> m_entries; // queue order
    int m_from = -1;
    int m_till = 0;
    bool m_open = false;
    bool m_userPaused = false;
    bool m_suspended = false;
    bool m_metered = false;
    bool m_meteredAllowed = false;
    int m_prefetchCount = 0;
    qint64 m_reserveBytes = 0;
    bool m_inFlight = false; // a transfer was started and has not ended or been stopped
    bool m_holding = false;  // what transferringChanged said last
    qint64 m_currentId = 0;
    QString m_currentPath;
    quint64 m_transfer = 0; // number of the transfer started last; reports of older ones are stale
};
