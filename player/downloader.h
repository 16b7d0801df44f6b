#pragma once
#include <QByteArray>
#include <QString>
#include <QThread>

#include "core/lessonanswer.h"
#include "core/urls.h"

#include <atomic>
#include <mutex>

class QFile;
class QNetworkAccessManager;
class QNetworkReply;
class QUrl;

// Completes a lesson file in the background by ranged requests to the numbered lesson
// servers, writing into the very file the demuxer reads. Lives in its own thread (moved
// to itself); all network work arrives there as queued calls. The file is completed by one
// request at a time; besides it, the last part of the file can be fetched into memory once
// per lesson (the index of a file that keeps it at its end).
class Downloader : public QThread
{
    Q_OBJECT
public:
    // Format code of every lesson file (the download queue sends the same).
    static constexpr int kFormat = kLessonFormat;
    // Clean replies in a row that end short of the declared size without a new byte, when
    // they do not state their length: the server's copy is shorter than the course says, and
    // asking again will not help. (A short reply that states its length says so at once.)
    static constexpr int kMaxShortReplies = 3;
    // Answers of status 500 in a row without a byte between them: one makes the file start
    // again at once; after more the server is taken to be broken, not the file, and the lesson
    // ends with a network error instead of throwing the file away for ever.
    static constexpr int kMaxServerErrors = 5;

    enum TailState { TailNone, TailFetching, TailReady, TailFailed };

    // Created once by the Decoder's start, on the user-interface thread.
    explicit Downloader(QFile *file);
    ~Downloader() override;

    // Decoder thread, once per play job. True when the file is already complete;
    // otherwise checks the free space (throws EX 14) and starts the download.
    // urlPath follows the server part of the lesson URL ("." domain "/" ... ".velt").
    bool prepare(const QString &urlPath, qint64 expected);

    // End of a play job (decoder thread): aborts the transfers, waits until they are idle.
    void stopTransfer();

    // Decoder thread: fetches the file from `from` to its declared end into memory (once per
    // play job; the file on disk stays a prefix of the lesson).
    void fetchTail(qint64 from);
    TailState tailState() const { return TailState(m_tailState.load()); }
    qint64 tailStart() const { return m_tailStart.load(); }
    // Fraction of the tail received, for the loading view.
    double tailProgress() const;
    // Decoder thread: copies up to size bytes of the file at pos out of a ready tail.
    qint64 readTail(qint64 pos, char *out, qint64 size);

    // Pause after a failed request, before asking again after a repeated 500, and the first
    // pause after a short reply (doubled for every further one). Time is a seam: tests shorten it.
    void setRetryPause(int ms) { m_retryPauseMs = ms; }

    // Polled by the decoder thread as hints.
    qint64 bytesPresent() const { return m_bytesPresent.load(); }
    bool receiving() const { return m_receiving.load(); }
    bool busy() const { return m_busy.load() || m_tailBusy.load(); }
    int errorCode() const { return m_errorCode.load(); }
    // The file error number of the write (or truncation) that failed, read at once.
    int errorDetail() const { return m_errorDetail.load(); }
    int serverCount() const { return m_serverCount.load(); }
    QString errorText() const;
    // Guards every positioning, read and write of the lesson file.
    std::mutex &fileLock() { return m_fileLock; }

public slots:
    // Worker thread only.
    void request(int format, int server, int retry);
    void requestTail(int server, int retry);
    void cancel();

protected:
    void run() override;

private:
    // Queued calls are named, not lambdas: ThreadSanitizer sees a lambda's copy made by the
    // caller but not Qt's hand-over of it (core/racemarks.h).
    Q_INVOKABLE void createNetwork();
    Q_INVOKABLE void beginRequests();
    QUrl lessonUrl(const QString &from, qint64 offset, int retry, int format) const;
    static QString serverName(int server, int retry, int servers);
    void onData(QNetworkReply *reply);
    void onEnd(QNetworkReply *reply, int format, int server, const QString &from, int retry);
    void onTailData(QNetworkReply *reply);
    void onTailEnd(QNetworkReply *reply, int server, int retry);
    // Sleeps ms in short polls; false when cancelled meanwhile.
    bool pause(int ms);
    void fail(int code, int detail);
    // Empties the lesson file for a new start from byte 0; false (error 13 set) when it cannot.
    bool truncateFile();
    void setErrorText(const QString &text);

    QFile *const m_file; // the Decoder's lesson file; used only under m_fileLock
    std::mutex m_fileLock;

    // Written by the worker thread, except where noted; the decoder thread polls them.
    std::atomic<bool> m_busy{false};            // also set by prepare (decoder thread)
    std::atomic<bool> m_cancelRequested{false}; // set by the decoder thread, cleared by prepare
    std::atomic<bool> m_receiving{false};       // also set by prepare for a complete file
    std::atomic<int> m_errorCode{0};            // 13, 582, an HTTP status above 500, or 0; reset by prepare
    std::atomic<int> m_errorDetail{0};          // written before m_errorCode; reset by prepare
    std::atomic<qint64> m_bytesPresent{0};      // reset by prepare
    std::atomic<qint64> m_expected{0};          // written by prepare before the first request
    std::atomic<int> m_serverCount{1};          // written once when the address lookup answers
    std::atomic<bool> m_quit{false};            // destructor: leave the retry wait
    std::atomic<int> m_retryPauseMs{3000};      // written by tests before a play
    // The tail: state and start written by fetchTail (decoder thread) and prepare, then by
    // the worker thread; the bytes themselves under m_tailLock.
    std::atomic<int> m_tailState{TailNone};
    std::atomic<qint64> m_tailStart{0};
    std::atomic<bool> m_tailBusy{false};        // set by fetchTail, cleared by the worker thread

    mutable std::mutex m_textLock;  // guards the two strings below
    QString m_path;             // written by prepare, read by request
    QString m_errorText;        // written by the worker thread

    mutable std::mutex m_tailLock;  // guards m_tail
    QByteArray m_tail;          // appended by the worker thread, read by the decoder thread

    // Worker thread only.
    QNetworkAccessManager *m_manager = nullptr;
    QNetworkReply *m_reply = nullptr;
    QNetworkReply *m_tailReply = nullptr;
    qint64 m_replyStart = 0; // bytes present when the current request was made
    int m_shortReplies = 0;  // short clean replies in a row that brought nothing new
    int m_serverErrors = 0;  // 500 answers in a row without a byte written between them
    bool m_judged = false;   // the current reply was checked against the asked offset
    LessonAnswer m_answer = LessonAnswer::Continues; // and what it was found to be
    bool m_tailJudged = false;  // the same for the tail's reply
    bool m_tailRefused = false; // the tail's reply was not the asked part
};
