#include "player/downloader.h"

#include "core/logging.h"
#include "core/racemarks.h"
#include "core/syncrecord.h"
#include "core/urls.h"
#include "player/ex.h"

#include <QDnsLookup>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStorageInfo>
#include <QUrl>

namespace {
// A transfer with no progress for this long (times 1, 2 or 3 by retry) is given up.
constexpr int kTimeoutStepMs = 5000;
// Pauses are slept in polls of this length, so a cancel is seen quickly.
constexpr int kRetryPollMs = 100;
// Failed requests of the tail before it is left to the download of the whole file.
constexpr int kTailAttempts = 6;
// Poll period of the end-of-job handshake.
constexpr int kStopPollMs = 10;
constexpr qint64 kMiB = 1048576;
} // namespace

Downloader::Downloader(QFile *file) : m_file(file)
{
    setObjectName(QStringLiteral("downloader")); // the thread's name in top and gdb
    moveToThread(this);
    QThread::start(QThread::InheritPriority);
    racemarks::posted();
    QMetaObject::invokeMethod(this, "createNetwork", Qt::QueuedConnection);
}

Downloader::~Downloader()
{
    m_cancelRequested = true;
    m_quit = true;
    quit();
    wait();
    racemarks::delivered();
}

void Downloader::run()
{
    exec();
    // The network objects belong to this thread: end them here.
    if (m_reply)
        m_reply->abort();
    delete m_manager;
    m_manager = nullptr;
    m_reply = nullptr;
}

void Downloader::createNetwork()
{
    m_manager = new QNetworkAccessManager;
    m_manager->setAutoDeleteReplies(true);
    m_manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy); // 3xx name a server
    // How many numbered servers there are: the A records of "dl." + the domain.
    auto *lookup = new QDnsLookup(QDnsLookup::A, QStringLiteral("dl.") + downloadDomain(), this);
    connect(lookup, &QDnsLookup::finished, this, [this, lookup] {
        const int n = lookup->hostAddressRecords().size();
        m_serverCount = n > 0 ? n : 1;
        lookup->deleteLater();
    });
    lookup->lookup();
}

QString Downloader::errorText() const
{
    std::lock_guard<std::mutex> lock(m_textLock);
    return m_errorText;
}

void Downloader::setErrorText(const QString &text)
{
    if (!text.isEmpty())
        qCDebug(lcInput, "%s", qUtf8Printable(text));
    std::lock_guard<std::mutex> lock(m_textLock);
    m_errorText = text;
}

bool Downloader::prepare(const QString &urlPath, qint64 expected)
{
    const qint64 present = m_file->size();
    m_bytesPresent = present;
    m_expected = expected;
    m_receiving = false;
    m_errorDetail = 0;
    m_errorCode = 0;
    m_tailState = TailNone;
    {
        std::lock_guard<std::mutex> lock(m_tailLock);
        m_tail.clear();
    }
    setErrorText(QString());
    if (present >= expected) {
        m_receiving = true;
        return true;
    }
    const QStorageInfo volume(m_file->fileName());
    const qint64 missing = expected - present;
    if (volume.bytesAvailable() < missing) {
        const qint64 shortfall = missing - volume.bytesAvailable();
        throw EX(Error::DiskFull, int(shortfall / kMiB), volume.rootPath() + QChar(0x200E));
    }
    {
        std::lock_guard<std::mutex> lock(m_textLock);
        m_path = urlPath;
    }
    m_busy = true;
    m_cancelRequested = false;
    qCInfo(lcInput, "downloading %s from byte %lld of %lld", qUtf8Printable(urlPath), present, expected);
    racemarks::posted();
    QMetaObject::invokeMethod(this, "beginRequests", Qt::QueuedConnection);
    return false;
}

void Downloader::beginRequests()
{
    m_shortReplies = 0;
    m_serverErrors = 0;
    request(kFormat, 0, 0);
}

void Downloader::stopTransfer()
{
    m_cancelRequested = true;
    racemarks::posted();
    QMetaObject::invokeMethod(this, "cancel", Qt::QueuedConnection);
    while (busy())
        QThread::msleep(kStopPollMs);
    m_tailState = TailNone;
    std::lock_guard<std::mutex> lock(m_tailLock);
    m_tail = QByteArray(); // its memory goes with the lesson
}

void Downloader::cancel()
{
    if (m_reply)
        m_reply->abort();
    if (m_tailReply)
        m_tailReply->abort();
}

QString Downloader::serverName(int server, int retry, int servers)
{
    const QString scheme = (retry / 3) % 2 ? QStringLiteral("https://") : QStringLiteral("http://");
    return scheme + QStringLiteral("dl") + QString::number((server + retry / 6) % qMax(1, servers));
}

QUrl Downloader::lessonUrl(const QString &from, qint64 offset, int retry, int format) const
{
    QString path;
    {
        std::lock_guard<std::mutex> lock(m_textLock);
        path = m_path;
    }
    return QUrl(from + path + QStringLiteral("?bytes=%1&r=%2&f=%3&v=%4").arg(offset).arg(retry).arg(format).arg(kVersionCode));
}

bool Downloader::pause(int ms)
{
    for (int waited = 0; waited < ms && !m_cancelRequested.load() && !m_quit.load(); waited += kRetryPollMs)
        QThread::msleep(kRetryPollMs);
    return !m_cancelRequested.load() && !m_quit.load();
}

void Downloader::fail(int code, int detail)
{
    qCInfo(lcInput, "download failed: code %d, detail %d", code, detail);
    m_errorDetail = detail;
    m_errorCode = code;
}

void Downloader::request(int format, int server, int retry)
{
    if (m_cancelRequested.load() || !m_manager) {
        m_busy = false;
        return;
    }
    const QString from = serverName(server, retry, m_serverCount.load());
    m_replyStart = m_bytesPresent.load();
    m_judged = false;
    m_answer = LessonAnswer::Continues;
    QNetworkRequest req(lessonUrl(from, m_replyStart, retry, format));
    req.setTransferTimeout(kTimeoutStepMs * (1 + retry % 3));
    m_busy = true;
    QNetworkReply *reply = m_manager->get(req);
    m_reply = reply;
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] { onData(reply); });
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, format, server, from, retry] { onEnd(reply, format, server, from, retry); });
}

void Downloader::onData(QNetworkReply *reply)
{
    if (m_cancelRequested.load()) {
        reply->abort();
        return;
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status >= 300) {
        reply->skip(reply->bytesAvailable()); // an error page is never written, nor kept
        return;
    }
    if (!m_judged) {
        m_judged = true;
        m_answer = judgeLessonAnswer(reply, m_replyStart, m_expected.load());
        if (m_answer != LessonAnswer::Continues) {
            reply->abort(); // not one byte of it goes into the lesson
            return;
        }
    }
    m_receiving = true;
    setErrorText(QString());
    QByteArray data = reply->readAll();
    // Never past the declared size: a broken or tampered server could otherwise fill the disk.
    const qint64 room = m_expected.load() - m_bytesPresent.load();
    const bool oversized = data.size() > room;
    if (oversized)
        data.truncate(int(qMax<qint64>(0, room)));
    bool written = true;
    int detail = 0;
    if (!data.isEmpty()) {
        std::lock_guard<std::mutex> lock(m_fileLock);
        // A disk that fills takes part of a write without a word; writing on after it is
        // what names the failure (a full volume: QFileDevice::ResourceError).
        qint64 done = 0;
        if (m_file->seek(m_bytesPresent.load())) {
            while (done < data.size()) {
                const qint64 n = m_file->write(data.constData() + done, data.size() - done);
                if (n <= 0)
                    break;
                done += n;
            }
        }
        m_bytesPresent += done;
        written = done == data.size();
        if (done > 0)
            m_serverErrors = 0;
        if (!written)
            detail = int(m_file->error()); // now: the next file operation resets it
    }
    if (!written) {
        fail(Error::FileWrite, detail);
        reply->abort();
    } else if (oversized) {
        reply->abort(); // the file is complete; the end handler sees that
    }
}

void Downloader::onEnd(QNetworkReply *reply, int format, int server, const QString &from, int retry)
{
    if (m_reply == reply)
        m_reply = nullptr;
    if (reply->bytesAvailable() > 0)
        onData(reply);
    if (m_cancelRequested.load() || m_errorCode.load() != 0 || m_bytesPresent.load() >= m_expected.load()) {
        m_busy = false;
        return;
    }
    if (m_answer != LessonAnswer::Continues) {
        // Not the file from the asked offset. From a later offset the copy here cannot be
        // continued: it starts again from byte 0, as for a 500. From byte 0 that would ask the
        // same again at once: it is retried like a failed request (pause, scheme, server).
        if (m_replyStart > 0) {
            if (truncateFile())
                request(kFormat, server, 0);
            else
                m_busy = false;
            return;
        }
        setErrorText(QObject::tr("Error %1 while downloading from %2").arg(int(QNetworkReply::ProtocolFailure)).arg(from));
        if (!pause(m_retryPauseMs.load())) {
            m_busy = false;
            return;
        }
        request(format, server, retry + 1);
        return;
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool failed = reply->error() != QNetworkReply::NoError || status >= 300;
    if (!failed) {
        // A clean reply that ends short of the file: the server's copy ends there. That is no
        // network error to show. A reply that stated its length came whole (a connection cut
        // before its end is a network failure): the server itself said where its copy ends,
        // so the lesson plays what it has and then says why it stops, with no wait for answers
        // that cannot bring more (an empty copy says it at once). One without a stated length
        // may have been closed early: ask again after a growing pause, and stop once asking
        // brings nothing new.
        const bool stated = reply->header(QNetworkRequest::ContentLengthHeader).isValid();
        m_shortReplies = m_bytesPresent.load() > m_replyStart ? 0 : m_shortReplies + 1;
        if (stated || m_shortReplies >= kMaxShortReplies) {
            m_shortReplies = 0;
            fail(Error::LessonIncomplete, 0);
            m_busy = false;
            return;
        }
        if (!pause(m_retryPauseMs.load() << m_shortReplies)) {
            m_busy = false;
            return;
        }
        request(format, server, retry);
        return;
    }
    if (status >= 300 && status <= 399) {
        request(format, status - 300, 0);
    } else if (status == 500) {
        // One 500 starts the file again at once; a server that keeps answering it is not
        // asked in a loop, and after a few the lesson ends.
        if (++m_serverErrors > kMaxServerErrors) {
            m_serverErrors = 0;
            fail(Error::Network, int(QNetworkReply::InternalServerError));
            m_busy = false;
            return;
        }
        if (!truncateFile()) {
            m_busy = false;
            return;
        }
        if (m_serverErrors > 1 && !pause(m_retryPauseMs.load())) {
            m_busy = false;
            return;
        }
        request(kFormat, server, 0);
    } else if (status > 500) {
        fail(status, 0);
        m_busy = false;
    } else {
        setErrorText(QObject::tr("Error %1 while downloading from %2").arg(int(reply->error())).arg(from));
        if (!pause(m_retryPauseMs.load())) {
            m_busy = false;
            return;
        }
        request(format, server, retry + 1);
    }
}

bool Downloader::truncateFile()
{
    bool truncated = false;
    int detail = 0;
    {
        std::lock_guard<std::mutex> lock(m_fileLock);
        truncated = m_file->resize(0);
        if (!truncated)
            detail = int(m_file->error());
        m_bytesPresent = 0;
    }
    // The download queue's record of what of this file reached the disk speaks of bytes that
    // are gone (core/syncrecord.h).
    syncrecord::remove(m_file->fileName());
    if (!truncated)
        fail(Error::FileWrite, detail);
    return truncated;
}

void Downloader::fetchTail(qint64 from)
{
    if (m_tailState.load() != TailNone || m_cancelRequested.load())
        return;
    m_tailStart = from;
    m_tailState = TailFetching;
    m_tailBusy = true;
    racemarks::posted();
    QMetaObject::invokeMethod(this, "requestTail", Qt::QueuedConnection, Q_ARG(int, 0), Q_ARG(int, 0));
}

double Downloader::tailProgress() const
{
    const qint64 length = m_expected.load() - m_tailStart.load();
    std::lock_guard<std::mutex> lock(m_tailLock);
    return length > 0 ? double(m_tail.size()) / double(length) : 1.0;
}

qint64 Downloader::readTail(qint64 pos, char *out, qint64 size)
{
    if (m_tailState.load() != TailReady)
        return -1;
    std::lock_guard<std::mutex> lock(m_tailLock);
    const qint64 offset = pos - m_tailStart.load();
    if (offset < 0 || offset > m_tail.size())
        return -1;
    const qint64 n = qMin(size, m_tail.size() - offset);
    memcpy(out, m_tail.constData() + offset, size_t(n));
    return n;
}

void Downloader::requestTail(int server, int retry)
{
    if (m_cancelRequested.load() || !m_manager) {
        m_tailState = TailFailed;
        m_tailBusy = false;
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_tailLock);
        m_tail.clear(); // a retry starts the tail again
    }
    m_tailJudged = false;
    m_tailRefused = false;
    const QString from = serverName(server, retry, m_serverCount.load());
    QNetworkRequest req(lessonUrl(from, m_tailStart.load(), retry, kFormat));
    req.setTransferTimeout(kTimeoutStepMs * (1 + retry % 3));
    QNetworkReply *reply = m_manager->get(req);
    m_tailReply = reply;
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] { onTailData(reply); });
    connect(reply, &QNetworkReply::finished, this, [this, reply, server, retry] { onTailEnd(reply, server, retry); });
}

void Downloader::onTailData(QNetworkReply *reply)
{
    if (m_cancelRequested.load()) {
        reply->abort();
        return;
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status >= 300) {
        reply->skip(reply->bytesAvailable()); // an error page is never written, nor kept
        return;
    }
    if (!m_tailJudged) {
        m_tailJudged = true;
        if (judgeLessonAnswer(reply, m_tailStart.load(), m_expected.load()) != LessonAnswer::Continues) {
            m_tailRefused = true;
            reply->abort();
            return;
        }
    }
    const QByteArray data = reply->readAll();
    bool full = false;
    {
        std::lock_guard<std::mutex> lock(m_tailLock);
        const qint64 room = m_expected.load() - m_tailStart.load() - m_tail.size();
        m_tail.append(data.constData(), int(qMin<qint64>(room, data.size())));
        full = m_tail.size() >= m_expected.load() - m_tailStart.load();
    }
    if (full && reply->isRunning())
        reply->abort(); // nothing past the declared end is wanted
}

void Downloader::onTailEnd(QNetworkReply *reply, int server, int retry)
{
    if (m_tailReply == reply)
        m_tailReply = nullptr;
    if (reply->bytesAvailable() > 0)
        onTailData(reply);
    if (tailProgress() >= 1.0) {
        m_tailState = TailReady;
        m_tailBusy = false;
        return;
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool failed = reply->error() != QNetworkReply::NoError || status >= 300;
    // A tail that is not the asked part is not trusted from any server either.
    if (m_cancelRequested.load() || !failed || m_tailRefused || status >= 500 || retry + 1 >= kTailAttempts) {
        // Cancelled, a short copy on the server, or a server that refuses: the reader falls
        // back to the download of the whole file, which reports what is wrong.
        m_tailState = TailFailed;
        m_tailBusy = false;
        return;
    }
    if (status >= 300 && status <= 399) {
        requestTail(status - 300, 0);
        return;
    }
    if (!pause(m_retryPauseMs.load())) {
        m_tailState = TailFailed;
        m_tailBusy = false;
        return;
    }
    requestTail(server, retry + 1);
}
