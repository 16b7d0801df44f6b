#pragma once
#include <QByteArray>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <vector>

#include "core/nightwindow.h"
#include "core/sdownloader.h"


// One queued lesson file: a row of the downloads table and its state in this run.
struct DownloadEntry
{
    // States beside the server's statuses (401 and above).
    enum State {
        Waiting = 0,     // never tried, or errors were reset
        Interrupted = -1, // the last transfer ended without an error; picked again
        NoSpace = 1,     // not enough free space on the course's volume
        FileOpen = 2,    // the file could not be opened, checked or positioned (detail: file error)
        FileWrite = 3,   // a write failed (detail: file error)
        NoCourse = 4,    // the course is no longer in the library: its folder is unknown
    };

    qint64 id = 0;
    QByteArray lid, cid, mid;
    bool low = false;
    qint64 size = 0; // the declared length of the file
    QString name;
    int state = Waiting;
    int detail = 0;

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
    void removeEntry(qint64 id);
    // Around playback: true when a lesson opens (its file path), false when it stops. The
    // transfer stops; when it writes that very file, this returns only once the file is let go.
    void setSuspended(bool suspended, const QString &lessonPath);
    void togglePause();
    void resetErrors();
    // The file is about to be deleted: a transfer writing it ends first (and the entry
    // starts again from nothing when it is picked next).
    void releaseFile(const QString &path);

    const std::vector<DownloadEntry> &entries() const { return m_entries; }
    const DownloadEntry *entry(qint64 id) const;
    bool off() const { return m_from < 0; }
    int fromHour() const { return m_from; }
    int tillHour() const { return m_till; }
    bool windowOpen() const { return m_open; }
    bool paused() const { return m_paused; }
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

private:
    void load();
    void evaluate();
    void startNext();
    void stop(bool wait);
    void onReport(quint64 transfer, qint64 position, int status, int detail);
    DownloadEntry *find(qint64 id);
    void setState(DownloadEntry &entry, int state, int detail);

    std::unique_ptr<SchedulerClock> m_clock;
    std::unique_ptr<SDownloader> m_worker;
    std::vector<DownloadEntry> m_entries; // queue order
    int m_from = -1;
    int m_till = 0;
    bool m_open = false;
    bool m_paused = false;
    qint64 m_currentId = 0;
    QString m_currentPath;
    quint64 m_transfer = 0; // number of the transfer started last; reports of older ones are stale
};
