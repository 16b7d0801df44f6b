#pragma once
#include <QMutex>
#include <QString>
#include <QThread>

#include "core/urls.h"

#include <atomic>

class QFile;
class QNetworkAccessManager;
class QNetworkReply;

// Completes a lesson file in the background by ranged requests to the numbered lesson
// servers, writing into the very file the demuxer reads. Lives in its own thread (moved
// to itself); all network work arrives there as queued calls, one request at a time.
class Downloader : public QThread
{
    Q_OBJECT
public:
    // Format code of every lesson file (the download queue sends the same).
    static constexpr int kFormat = kLessonFormat;

    // Created once by the Decoder's start, on the user-interface thread.
    explicit Downloader(QFile *file);
    ~Downloader() override;

    // Decoder thread, once per play job. True when the file is already complete;
    // otherwise checks the free space (throws EX 14) and starts the download.
    // urlPath follows the server part of the lesson URL ("." domain "/" ... ".velt").
    bool prepare(const QString &urlPath, qint64 expected);

    // End of a play job (decoder thread): aborts the transfer, waits until it is idle.
    void stopTransfer();

    // Polled by the decoder thread as hints.
    qint64 bytesPresent() const { return m_bytesPresent.load(); }
    bool receiving() const { return m_receiving.load(); }
    bool busy() const { return m_busy.load(); }
    int errorCode() const { return m_errorCode.load(); }
    int serverCount() const { return m_serverCount.load(); }
    QString errorText() const;
    // Guards every positioning, read and write of the lesson file.
    QMutex &fileLock() { return m_fileLock; }

public slots:
    // Worker thread only.
    void request(int format, int server, int retry);
    void cancel();

protected:
    void run() override;

private:
    void createNetwork();
    void onData(QNetworkReply *reply);
    void onEnd(QNetworkReply *reply, int format, int server, const QString &from, int retry);
    void setErrorText(const QString &text);

    QFile *const m_file; // the Decoder's lesson file; used only under m_fileLock
    QMutex m_fileLock;

    // Written by the worker thread, except where noted; the decoder thread polls them.
    std::atomic<bool> m_busy{false};            // also set by prepare (decoder thread)
    std::atomic<bool> m_cancelRequested{false}; // set by the decoder thread, cleared by prepare
    std::atomic<bool> m_receiving{false};       // also set by prepare for a complete file
    std::atomic<int> m_errorCode{0};            // 13, an HTTP status above 500, or 0; reset by prepare
    std::atomic<qint64> m_bytesPresent{0};      // reset by prepare
    std::atomic<qint64> m_expected{0};          // written by prepare before the first request
    std::atomic<int> m_serverCount{1};          // written once when the address lookup answers
    std::atomic<bool> m_quit{false};            // destructor: leave the retry wait

    mutable QMutex m_textLock;  // guards the two strings below
    QString m_path;             // written by prepare, read by request
    QString m_errorText;        // written by the worker thread

    // Worker thread only.
    QNetworkAccessManager *m_manager = nullptr;
    QNetworkReply *m_reply = nullptr;
};
