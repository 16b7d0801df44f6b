#pragma once
#include <QString>
#include <QThread>

#include "core/lessontransfer.h"

#include <chrono>

class QNetworkAccessManager;

// The download queue's worker: fetches one whole lesson file at a time into its course
// folder, continuing from the file's length, with its own network access manager. Lives in
// its own thread (moved to itself); the scheduler sends it queued calls and it answers with
// report, which arrives on the scheduler's thread.
//
// The transfer itself is a LessonTransfer with the night queue's policy. Statuses of a final
// report: -1 ended without an error of its own (complete, interrupted, or stopped), the codes
// of core/errors.h in the queue's numbers (Error::queueState): 1 not enough free space, 2 the
// file could not be opened, checked or positioned, 3 a write failed; 400 the restart from
// byte 0 could not empty the file, 401 and above the lesson server's refusal. detail is the
// file error number for 2, 3 and 400.
class SDownloader : public QThread
{
    Q_OBJECT
public:
    // Pause before a request that failed on the network (or ended short) is sent again.
    static constexpr std::chrono::milliseconds kRetryWait = TransferPolicy::nightQueue().retryWait;

    // Created on the user-interface thread, which starts it; retryWait is a seam for tests.
    explicit SDownloader(std::chrono::milliseconds retryWait = kRetryWait, QObject *parent = nullptr);
    ~SDownloader() override;

    // User-interface thread. Marks the worker busy and posts the transfer of one file:
    // urlPattern holds %1 for the scheme suffix ("s" or "") and %2 for the server number.
    void begin(quint64 transfer, const QString &urlPattern, const QString &path, qint64 expected);
    // User-interface thread. Lets the transfer end; with wait, blocks until the worker has
    // closed the file (the player is about to open that very file).
    void stop(bool wait);
    bool busy() const { return m_transfer->busy(); }

signals:
    // position: the file's length now; status 0 while the transfer goes on (position below
    // expected), otherwise the final report of the transfer (see above).
    void report(quint64 transfer, qint64 position, int status, int detail);

protected:
    void run() override;

private:
    Q_INVOKABLE void start(quint64 transfer, const QString &urlPattern, const QString &path, qint64 expected);
    Q_INVOKABLE void abort();
    Q_INVOKABLE void createNetwork();
    void onEnded(int code, int detail);

    // Owned (a child moved with this thread object); its fields say which thread writes them.
    LessonTransfer *const m_transfer;

    // Worker thread only.
    QNetworkAccessManager *m_manager = nullptr;
    quint64 m_number = 0;        // the transfer the reports are about
    bool m_completeAtStart = false; // the file was complete before any request
};
