#pragma once
#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QString>

#include "core/errors.h"
#include "core/lessonanswer.h"
#include "core/urls.h"

#include <atomic>
#include <chrono>
#include <mutex>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

// What the player's streaming download, its fetch of a file's last part and the night
// queue's transfer do differently with the same lesson servers. Everything else (the ranged
// GET from the file's length, the proof an answer starts where it was asked, the declared
// size as the limit, the rotation of schemes and servers, the pause before asking again) is
// LessonTransfer's own.
struct TransferPolicy
{
    enum class Query {
        BytesFirst, // "?bytes=&r=&f=&v=" (the player)
        BytesLast,  // "?r=&f=&v=&bytes=" (the queue)
    };
    Query query = Query::BytesFirst;
    // Retries asked over one scheme before the other one (http first).
    int schemeRetries = 1;
    // Retries asked of one server before the next number (modulo the server count); 0: the
    // server stays the one asked first or named by a 3xx.
    int serverRetries = 0;
    // A transfer without progress for timeoutMs × (1 + retry % timeoutSteps) fails like a
    // network failure.
    int timeoutMs = 30000;
    int timeoutSteps = 1;
    // The status that says the file cannot be continued: it starts again from byte 0, asked
    // with restartFormat of server 0 (restartOnFirstServer) or of the same server.
    int restartStatus = 500;
    int restartFormat = kLessonFormat;
    bool restartOnFirstServer = false;
    // Restart answers in a row (no byte between) asked again at once; later ones wait the
    // pause first. 0: any number at once.
    int restartsAtOnce = 0;
    // A restart answered to a request from byte 0 waits the pause first (it would only ask
    // the same again).
    bool restartFromStartWaits = false;
    // Restart answers in a row that end the transfer as Error::Network (a broken server, not
    // a broken file). 0: no limit.
    int maxRestarts = 0;
    // The end code when the file cannot be emptied for a restart.
    int restartFailure = Error::FileWrite;
    // Statuses from here end the transfer with the status as its code.
    int firstRefusal = 501;
    // Redirects in a row (no byte between) followed at once; later ones wait the pause first.
    // 0: any number at once.
    int redirectsAtOnce = 0;
    // A clean answer that ends short of the declared size: with a stated length, or after
    // this many in a row that brought nothing new, the transfer ends as
    // Error::LessonIncomplete; before that it is asked again after a pause doubled each time.
    // -1: asked again like a network failure, for ever.
    int shortReplies = -1;
    // An answer that ends without a byte is judged against the asked offset too (else only
    // answers with a body are).
    bool judgesEmptyAnswers = false;
    // Failed answers of one start before it ends as Error::Network. 0: no limit.
    int maxAttempts = 0;
    // Keeps the text of the last failure (errorText) for the loading view.
    bool showsErrors = false;
    // Forces the written bytes to the disk every kSyncEveryBytes and at the end, and records
    // how far beside the file (core/syncrecord.h).
    bool syncs = false;
    // A partial file's unsynced end is checked for the zero pages a power cut leaves, and cut
    // at the first one.
    bool checksTornTail = false;
    // The pause before a failed request is sent again.
    std::chrono::milliseconds retryWait{15000};

    // The player completing the file it plays: http, https and the next server in steps of
    // three retries, a short time-out that grows, 500 restarts, a short copy ends the lesson.
    static constexpr TransferPolicy streaming()
    {
        TransferPolicy p;
        p.query = Query::BytesFirst;
        p.schemeRetries = 3;
        p.serverRetries = 6;
        p.timeoutMs = 5000;
        p.timeoutSteps = 3;
        p.restartStatus = 500;
        p.restartFormat = kLessonFormat;
        p.restartOnFirstServer = false;
        // One 500 starts the file again at once; a server that keeps answering it is not
        // asked in a loop, and after a few the lesson ends.
        p.restartsAtOnce = 1;
        p.maxRestarts = 5;
        p.restartFailure = Error::FileWrite;
        p.firstRefusal = 501;
        // Clean replies that end short without a new byte and without a stated length (a
        // connection closed early, perhaps): asking again after this many will not help.
        p.shortReplies = 3;
        p.showsErrors = true;
        p.retryWait = std::chrono::milliseconds(3000);
        return p;
    }
    // The player's fetch of a file's last part into memory: as the streaming download, but a
    // few failures, a refusal, a restart or a short copy give it up (the download of the
    // whole file brings that part too, and says what is wrong).
    static constexpr TransferPolicy tail()
    {
        TransferPolicy p = streaming();
        p.maxAttempts = 6;
        p.shortReplies = 0;
        p.showsErrors = false;
        return p;
    }
    // The night queue's whole file: http and https in turn, one server, 400 restarts with
    // format 0 from server 0, every status above it is a refusal, the file is synced.
    static constexpr TransferPolicy nightQueue()
    {
        TransferPolicy p;
        p.query = Query::BytesLast;
        p.schemeRetries = 1;
        p.serverRetries = 0;
        p.timeoutMs = 30000;
        p.timeoutSteps = 1;
        p.restartStatus = 400;
        p.restartFormat = 0;
        p.restartOnFirstServer = true;
        p.restartFromStartWaits = true;
        p.restartFailure = 400;
        p.firstRefusal = 401;
        // Beyond this, a server bouncing requests between its numbers waits like a network
        // failure instead of looping.
        p.redirectsAtOnce = 5;
        p.shortReplies = -1;
        p.judgesEmptyAnswers = true;
        p.syncs = true;
        p.checksTornTail = true;
        p.retryWait = std::chrono::milliseconds(15000);
        return p;
    }
};

// One lesson file fetched from the numbered lesson servers by ranged GETs, one request at a
// time, resumed from what is held, never past the declared size, into the lesson file (the
// player's, shared under its lock, or one it opens itself) or into memory from an offset (the
// part of a file after its index). Lives in its front end's worker thread: the calls marked
// so run only there; the others set it up while it is idle, or are polled from any thread.
class LessonTransfer : public QObject
{
    Q_OBJECT
public:
    // Written bytes are forced to the disk this often when the policy syncs.
    static constexpr qint64 kSyncEveryBytes = 1 << 20;

    explicit LessonTransfer(const TransferPolicy &policy, QObject *parent = nullptr);
    ~LessonTransfer() override;

    // Worker thread: a network manager for lesson requests (a 3xx names a server; it is
    // never followed as a redirect).
    static QNetworkAccessManager *createNetwork(QObject *parent);
    // Worker thread, once, before the first transfer.
    void attach(QNetworkAccessManager *manager);
    // Worker thread, at its end: the reply and the file are let go.
    void shutDown();

    // While idle (any thread): the bytes go into this open file, used only under lock.
    void intoFile(QFile *file, std::mutex *lock);
    // While idle (any thread): the bytes go into memory, from this offset of the file on.
    void intoMemory(qint64 from);
    // While idle (any thread): the file holds present bytes of expected; errors are cleared.
    void reset(qint64 present, qint64 expected);
    // While idle (any thread): the lesson URL, %1 the scheme's "s" or nothing, %2 the server.
    void setUrlPattern(const QString &pattern);
    QString urlPattern() const;
    // While idle (any thread): a transfer is about to be posted (busy, not cancelled).
    void markBusy();
    // Any thread: the transfer ends at its next step (data, end, poll of the pause).
    void requestCancel() { m_cancel = true; }
    void setServerCount(int count) { m_serverCount = count; }
    // Time is a seam: tests shorten the pause.
    void setRetryWait(int ms) { m_retryWaitMs = ms; }
    // Set for a file that is complete already.
    void setReceiving() { m_receiving = true; }

    // Worker thread: opens the file at path for the transfer itself (written unbuffered, so the
    // length on disk is what was received), trusts what the policy says of its end, and
    // positions it there. False with the file error number when that fails.
    bool openFile(const QString &path, int *detail);
    // Worker thread: the first request (format code of every lesson file, server 0).
    void begin();
    // Worker thread: one request; the next steps follow from its answer.
    void request(int format, int server, int retry);
    // Worker thread: ends the reply in flight, or the pause before the next request.
    void abort();
    // Worker thread: ends the transfer with a code of core/errors.h, an HTTP status or 0.
    void finish(int code, int detail);

    // Polled from any thread as hints.
    qint64 present() const { return m_present.load(); }
    qint64 expected() const { return m_expected.load(); }
    bool receiving() const { return m_receiving.load(); }
    bool busy() const { return m_busy.load(); }
    bool cancelled() const { return m_cancel.load(); }
    int errorCode() const { return m_errorCode.load(); }
    int errorDetail() const { return m_errorDetail.load(); }
    int serverCount() const { return m_serverCount.load(); }
    QString errorText() const;

    // Into memory: where it starts, the fraction received, and a copy of up to size bytes of
    // the file at pos (-1 when pos is not held).
    qint64 memoryStart() const { return m_memoryStart.load(); }
    double memoryProgress() const;
    qint64 readMemory(qint64 pos, char *out, qint64 size) const;
    bool memoryComplete() const;
    void dropMemory();

signals:
    // Worker thread: bytes were written, the file is still short of its end.
    void progressed(qint64 present);
    // Worker thread: the transfer ends (code 0: complete, cancelled, or stopped without an
    // error of its own); `ending` comes while it is still busy, `ended` once it is idle.
    void ending(int code, int detail);
    void ended(int code, int detail);

private:
    void onData(QNetworkReply *reply);
    void onEnd(QNetworkReply *reply);
    void shortAnswer(QNetworkReply *reply);
    void askAgain(int errorNumber);
    void restartAnswer(QNetworkReply *reply);
    void restartFile(bool waits);
    bool emptyFile(int *detail);
    void retryLater(int format, int server, int retry, qint64 waitMs);
    void retryTick();
    bool trustedLength(qint64 *length, int *detail);
    void syncFile();
    qint64 held() const;
    void setErrorText(const QString &text);

    const TransferPolicy m_policy;

    // Written while idle by the front end's caller, then by the worker thread.
    std::atomic<bool> m_busy{false};       // cleared by the worker thread at the end
    std::atomic<bool> m_cancel{false};     // set by any thread, cleared by markBusy
    std::atomic<bool> m_receiving{false};  // the worker thread sets it when good data arrives
    std::atomic<int> m_errorCode{0};       // the worker thread's end code; reset while idle
    std::atomic<int> m_errorDetail{0};     // written before m_errorCode
    std::atomic<qint64> m_present{0};      // the file's length; the worker thread adds to it
    std::atomic<qint64> m_expected{0};
    std::atomic<qint64> m_memoryStart{0};
    std::atomic<bool> m_intoMemory{false};
    std::atomic<int> m_serverCount{1};     // written by the front end's address lookup
    std::atomic<int> m_retryWaitMs;        // written by tests before a transfer

    mutable std::mutex m_textLock; // guards the two strings below
    QString m_urlPattern;          // written while idle, read by the worker thread
    QString m_errorText;           // written by the worker thread

    mutable std::mutex m_memoryLock; // guards m_memory
    QByteArray m_memory;             // appended by the worker thread, read by any thread

    // Set while idle, then used by the worker thread only, under *m_fileLock when given.
    QFile *m_file = nullptr;
    std::mutex *m_fileLock = nullptr;

    // Worker thread only.
    QFile m_ownFile;           // the file when the transfer opens it itself
    QNetworkAccessManager *m_manager = nullptr;
    QNetworkReply *m_reply = nullptr;
    QTimer *m_retryTimer = nullptr;
    QElapsedTimer m_retryClock;
    qint64 m_waitMs = 0;        // the pause the retry timer is counting
    qint64 m_requestOffset = 0; // bytes= of the request in flight
    qint64 m_unsynced = 0;      // bytes written since the file was last synced
    int m_format = 0, m_server = 0, m_retry = 0; // the request in flight, or the one to come
    QString m_from;             // scheme and server of the request in flight, for the error text
    int m_redirects = 0;        // redirects in a row without a byte received
    int m_restarts = 0;         // restart answers in a row without a byte written
    int m_shortReplies = 0;     // short clean answers in a row that brought nothing new
    bool m_judged = false;      // the answer in flight was checked against the asked offset
    LessonAnswer m_answer = LessonAnswer::Continues; // and what it was found to be
    int m_failure = 0;          // the code that ends the transfer once its reply has ended
    int m_failureDetail = 0;    // the file error number read at once
};
