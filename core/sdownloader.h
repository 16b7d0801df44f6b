#pragma once
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QThread>

#include "core/lessonanswer.h"

#include <atomic>
#include <chrono>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

// The download queue's worker: fetches one whole lesson file at a time into its course
// folder, continuing from the file's length, with its own network access manager. Lives in
// its own thread (moved to itself); the scheduler sends it queued calls and it answers with
// report, which arrives on the scheduler's thread.
//
// Statuses of a final report: -1 ended without an error of its own (complete, interrupted,
// or stopped), 1 not enough free space, 2 the file could not be opened, checked or
// positioned, 3 a write failed, 400 the restart from byte 0 could not empty the file,
// 401 and above the lesson server's refusal. detail is the file error number for 2 and 3.
class SDownloader : public QThread
{
    Q_OBJECT
public:
    // Pause before a request that failed on the network (or ended short) is sent again.
    static constexpr std::chrono::milliseconds kRetryWait{15000};

    // Created on the user-interface thread, which starts it; retryWait is a seam for tests.
    explicit SDownloader(std::chrono::milliseconds retryWait = kRetryWait, QObject *parent = nullptr);
    ~SDownloader() override;

    // User-interface thread. Marks the worker busy and posts the transfer of one file:
    // urlPattern holds %1 for the scheme suffix ("s" or "") and %2 for the server number.
    void begin(quint64 transfer, const QString &urlPattern, const QString &path, qint64 expected);
    // User-interface thread. Lets the transfer end; with wait, blocks until the worker has
    // closed the file (the player is about to open that very file).
    void stop(bool wait);
    bool busy() const { return m_busy.load(); }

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
    void request(int format, int server, int retry);
    void onData(QNetworkReply *reply);
    void onEnd(QNetworkReply *reply);
    void restartFromZero();
    void retryLater(int format, int server, int retry);
    void retryTick();
    void finish(int status, int detail);
    bool trustedLength(qint64 *length);
    void syncFile();

    const std::chrono::milliseconds m_retryWait;

    // Set by the user-interface thread (begin) and cleared by the worker once the file is closed.
    std::atomic<bool> m_busy{false};
    // Set by the user-interface thread (begin) and cleared by it to stop the transfer.
    std::atomic<bool> m_running{false};

    // Worker thread only.
    QNetworkAccessManager *m_manager = nullptr;
    QNetworkReply *m_reply = nullptr;
    QTimer *m_retryTimer = nullptr;
    QElapsedTimer m_retryClock;
    QFile m_file;
    quint64 m_transfer = 0;
    QString m_urlPattern;
    qint64 m_expected = 0;
    qint64 m_position = 0;       // the file's length: where the next byte goes
    qint64 m_requestOffset = 0;  // bytes= of the request in flight
    qint64 m_unsynced = 0;       // bytes written since the file was last synced
    int m_format = 0, m_server = 0, m_retry = 0;
    int m_redirects = 0;         // redirects in a row without a byte received
    bool m_judged = false;       // the answer in flight was checked against the asked offset
    LessonAnswer m_answer = LessonAnswer::Continues; // and what it was found to be
    int m_status = -1;
    int m_fileError = 0;         // error number of the file operation that failed, read at once
    bool m_complete = false;
};
