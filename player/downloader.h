#pragma once
#include <QByteArray>
#include <QString>
#include <QThread>

#include "core/lessontransfer.h"
#include "core/urls.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

class QFile;
class QNetworkAccessManager;

// Completes a lesson file in the background by ranged requests to the numbered lesson
// servers, writing into the very file the demuxer reads. Lives in its own thread (moved
// to itself); all network work arrives there as queued calls. The file is completed by one
// request at a time; besides it, the last part of the file can be fetched into memory once
// per lesson (the index of a file that keeps it at its end). Both are LessonTransfers, with
// the streaming policy and the tail's.
class Downloader : public QThread
{
    Q_OBJECT
public:
    // Format code of every lesson file (the download queue sends the same).
    static constexpr int kFormat = kLessonFormat;
    // Clean replies in a row that end short of the declared size without a new byte, when
    // they do not state their length: the server's copy is shorter than the course says, and
    // asking again will not help. (A short reply that states its length says so at once.)
    static constexpr int kMaxShortReplies = TransferPolicy::streaming().shortReplies;
    // Answers of status 500 in a row without a byte between them: one makes the file start
    // again at once; after more the server is taken to be broken, not the file, and the lesson
    // ends with a network error instead of throwing the file away for ever.
    static constexpr int kMaxServerErrors = TransferPolicy::streaming().maxRestarts;

    enum TailState { TailNone, TailFetching, TailReady, TailFailed };

    // Created once by the Engine's start, on the user-interface thread.
    explicit Downloader(QFile *file);
    ~Downloader() override;

    // Engine thread, once per play job. True when the file is already complete;
    // otherwise checks the free space (throws EX 14) and starts the download.
    // urlPath follows the server part of the lesson URL ("." domain "/" ... ".velt").
    bool prepare(const QString &urlPath, qint64 expected);

    // End of a play job (engine thread): aborts the transfers, waits until they are idle.
    void stopTransfer();

    // Engine thread: fetches the file from `from` to its declared end into memory (once per
    // play job; the file on disk stays a prefix of the lesson).
    void fetchTail(qint64 from);
    TailState tailState() const { return TailState(m_tailState.load()); }
    qint64 tailStart() const { return m_tail->memoryStart(); }
    // Fraction of the tail received, for the loading view.
    double tailProgress() const { return m_tail->memoryProgress(); }
    // Engine thread: copies up to size bytes of the file at pos out of a ready tail.
    qint64 readTail(qint64 pos, char *out, qint64 size);

    // Pause after a failed request, before asking again after a repeated 500, and the first
    // pause after a short reply (doubled for every further one). Time is a seam: tests shorten it.
    void setRetryPause(int ms);

    // Polled by the engine thread as hints.
    qint64 bytesPresent() const { return m_main->present(); }
    bool receiving() const { return m_main->receiving(); }
    bool busy() const { return m_main->busy() || m_tail->busy(); }
    int errorCode() const { return m_main->errorCode(); }
    // The file error number of the write (or truncation) that failed, read at once.
    int errorDetail() const { return m_main->errorDetail(); }
    int serverCount() const { return m_main->serverCount(); }
    QString errorText() const { return m_main->errorText(); }
    // Guards every positioning, read and write of the lesson file.
    std::mutex &fileLock() { return m_fileLock; }

    // News of the transfers (bytes written, an end, the tail's arrival, a cancel of the
    // reader): a wait for bytes wakes on it rather than sleeping through a fixed period.
    // Any thread; news() is a count, so news that comes between looking and waiting is not
    // missed.
    quint64 news() const { return m_news.load(); }
    void wake();
    // Engine thread: until there is news after `seen` or ms have passed; true on news.
    bool waitNews(quint64 seen, int ms);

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
    Q_INVOKABLE void beginTail();

    QFile *const m_file; // the Engine's lesson file; used only under m_fileLock
    std::mutex m_fileLock;
    // Counted up by wake (the worker thread on its transfers' news, any thread on a cancel);
    // waitNews waits on m_newsCame under m_newsLock.
    std::atomic<quint64> m_news{0};
    std::mutex m_newsLock;
    std::condition_variable m_newsCame;

    // Owned (children moved with this thread object); their fields say which thread writes them.
    LessonTransfer *const m_main; // the file on disk
    LessonTransfer *const m_tail; // its last part, into memory
    // Written by fetchTail and prepare (engine thread), then by the worker thread.
    std::atomic<int> m_tailState{TailNone};

    // Worker thread only.
    QNetworkAccessManager *m_manager = nullptr;
};
