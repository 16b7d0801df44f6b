#include "core/lessontransfer.h"

#include "core/logging.h"
#include "core/syncrecord.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstring>

#if defined(Q_OS_WIN)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {
// The pause looks at the cancel flag this often, so a stop is seen within this time.
constexpr int kRetryPollMs = 100;
// A file without a record of what reached the disk (left by an older version, or by a power
// cut before the first record) has this much of its end checked for whole zero pages (twice
// the sync stretch: one network read may cross the sync point by a lot).
constexpr qint64 kTailCheckBytes = 2 * LessonTransfer::kSyncEveryBytes;
// Page size of the file systems' caches: the unit in which unwritten data comes back as zeros.
constexpr qint64 kPageBytes = 4096;

constexpr int kHttpRedirectFirst = 300;
constexpr int kHttpRedirectLast = 399;

bool allZero(const char *data, qint64 size)
{
    return std::all_of(data, data + size, [](char c) { return c == 0; });
}

int httpStatus(const QNetworkReply *reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}
} // namespace

LessonTransfer::LessonTransfer(const TransferPolicy &policy, QObject *parent)
    : QObject(parent)
    , m_policy(policy)
    , m_retryWaitMs(int(policy.retryWait.count()))
{
}

LessonTransfer::~LessonTransfer() = default;

QNetworkAccessManager *LessonTransfer::createNetwork(QObject *parent)
{
    auto *manager = new QNetworkAccessManager(parent);
    // A 3xx names the lesson server to use instead; it is never followed as a redirect.
    manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    return manager;
}

void LessonTransfer::attach(QNetworkAccessManager *manager)
{
    m_manager = manager;
    m_retryTimer = new QTimer(this);
    m_retryTimer->setInterval(kRetryPollMs);
    connect(m_retryTimer, &QTimer::timeout, this, &LessonTransfer::retryTick);
}

void LessonTransfer::shutDown()
{
    m_cancel = true;
    if (m_reply)
        m_reply->abort(); // its end sees the cancel and finishes
    m_reply = nullptr;
    delete m_retryTimer;
    m_retryTimer = nullptr;
    m_manager = nullptr;
    if (m_ownFile.isOpen()) {
        if (m_policy.syncs)
            syncFile();
        m_ownFile.close();
    }
    m_busy = false;
}

void LessonTransfer::intoFile(QFile *file, std::mutex *lock)
{
    m_file = file;
    m_fileLock = lock;
    m_intoMemory = false;
}

void LessonTransfer::intoMemory(qint64 from)
{
    m_memoryStart = from;
    m_intoMemory = true;
    std::lock_guard<std::mutex> lock(m_memoryLock);
    m_memory.clear();
}

void LessonTransfer::reset(qint64 present, qint64 expected)
{
    m_present = present;
    m_expected = expected;
    m_receiving = false;
    m_errorDetail = 0;
    m_errorCode = 0;
    setErrorText(QString());
}

void LessonTransfer::setUrlPattern(const QString &pattern)
{
    std::lock_guard<std::mutex> lock(m_textLock);
    m_urlPattern = pattern;
}

QString LessonTransfer::urlPattern() const
{
    std::lock_guard<std::mutex> lock(m_textLock);
    return m_urlPattern;
}

void LessonTransfer::markBusy()
{
    m_busy = true;
    m_cancel = false;
}

QString LessonTransfer::errorText() const
{
    std::lock_guard<std::mutex> lock(m_textLock);
    return m_errorText;
}

void LessonTransfer::setErrorText(const QString &text)
{
    std::lock_guard<std::mutex> lock(m_textLock);
    m_errorText = text;
}

qint64 LessonTransfer::held() const
{
    if (!m_intoMemory.load())
        return m_present.load();
    std::lock_guard<std::mutex> lock(m_memoryLock);
    return m_memoryStart.load() + m_memory.size();
}

double LessonTransfer::memoryProgress() const
{
    const qint64 length = m_expected.load() - m_memoryStart.load();
    std::lock_guard<std::mutex> lock(m_memoryLock);
    return length > 0 ? double(m_memory.size()) / double(length) : 1.0;
}

bool LessonTransfer::memoryComplete() const
{
    return memoryProgress() >= 1.0;
}

qint64 LessonTransfer::readMemory(qint64 pos, char *out, qint64 size) const
{
    std::lock_guard<std::mutex> lock(m_memoryLock);
    const qint64 offset = pos - m_memoryStart.load();
    if (offset < 0 || offset > m_memory.size())
        return -1;
    const qint64 n = qMin(size, m_memory.size() - offset);
    memcpy(out, m_memory.constData() + offset, size_t(n));
    return n;
}

void LessonTransfer::dropMemory()
{
    std::lock_guard<std::mutex> lock(m_memoryLock);
    m_memory = QByteArray(); // its memory goes with the lesson
}

bool LessonTransfer::openFile(const QString &path, int *detail)
{
    m_ownFile.setFileName(path);
    m_file = &m_ownFile;
    m_fileLock = nullptr;
    m_intoMemory = false;
    m_unsynced = 0;
    // Unbuffered: every write reaches the file at once, so its error is that write's own and
    // the length on disk is what was received.
    if (!m_ownFile.open(QIODevice::ReadWrite | QIODevice::Unbuffered)) {
        *detail = m_ownFile.error();
        m_ownFile.close();
        return false;
    }
    qint64 length = m_ownFile.size();
    if (m_policy.checksTornTail && !trustedLength(&length, detail))
        return false;
    m_present = length;
    if (length < m_expected.load() && !m_ownFile.seek(length)) {
        *detail = m_ownFile.error();
        return false;
    }
    return true;
}

bool LessonTransfer::trustedLength(qint64 *length, int *detail)
{
    // A kill leaves exactly what was written; a power cut can leave the file longer than what
    // reached the disk, the missing pages reading as zeros. What the record says was synced is
    // trusted as it is (a lesson may well hold zero pages of its own); only the stretch after
    // it is looked at, and the file is cut at its first zero page and fetched again from there.
    const qint64 size = m_ownFile.size();
    const qint64 synced = syncrecord::read(m_ownFile);
    if (synced < 0 && size >= m_expected.load()) {
        // Complete: the transfer that completed it synced it before it let go.
        *length = size;
        return true;
    }
    qint64 from = synced >= 0 ? synced : std::max<qint64>(0, size - kTailCheckBytes) / kPageBytes * kPageBytes;
    qint64 cut = -1;
    QByteArray buffer;
    while (from < size) {
        // Up to the next page boundary: a page a power cut lost reads as zeros from where the
        // synced part of it ends.
        const qint64 chunk = std::min((from / kPageBytes + 1) * kPageBytes, size) - from;
        if (!m_ownFile.seek(from)) {
            *detail = m_ownFile.error();
            return false;
        }
        buffer = m_ownFile.read(chunk);
        if (buffer.size() != chunk) {
            *detail = m_ownFile.error();
            return false;
        }
        if (allZero(buffer.constData(), buffer.size())) {
            cut = from;
            break;
        }
        from += chunk;
    }
    if (cut >= 0) {
        if (!m_ownFile.resize(cut)) {
            *detail = m_ownFile.error();
            return false;
        }
        m_present = cut;
        syncFile();
    }
    *length = cut >= 0 ? cut : size;
    return true;
}

void LessonTransfer::begin()
{
    m_redirects = 0;
    m_restarts = 0;
    m_shortReplies = 0;
    m_failure = 0;
    m_failureDetail = 0;
    request(kLessonFormat, 0, 0);
}

void LessonTransfer::request(int format, int server, int retry)
{
    if (m_cancel.load() || !m_manager) {
        finish(0, 0);
        return;
    }
    m_format = format;
    m_server = server;
    m_retry = retry;
    if (m_intoMemory.load()) {
        m_requestOffset = m_memoryStart.load();
        std::lock_guard<std::mutex> lock(m_memoryLock);
        m_memory.clear(); // each attempt fetches the part again from its start
    } else {
        m_requestOffset = m_present.load();
    }
    m_judged = false;
    m_answer = LessonAnswer::Continues;
    const QString suffix = (retry / m_policy.schemeRetries) % 2 ? QStringLiteral("s") : QString();
    const int number = m_policy.serverRetries > 0 ? (server + retry / m_policy.serverRetries) % qMax(1, m_serverCount.load()) : server;
    QString pattern;
    {
        std::lock_guard<std::mutex> lock(m_textLock);
        pattern = m_urlPattern;
    }
    const QString query = m_policy.query == TransferPolicy::Query::BytesFirst
        ? QStringLiteral("?bytes=%1&r=%2&f=%3&v=%4").arg(m_requestOffset).arg(retry).arg(format).arg(kVersionCode)
        : QStringLiteral("?r=%1&f=%2&v=%3&bytes=%4").arg(retry).arg(format).arg(kVersionCode).arg(m_requestOffset);
    m_from = QStringLiteral("http%1://dl%2").arg(suffix).arg(number);
    QNetworkRequest req(QUrl(pattern.arg(suffix).arg(number) + query));
    req.setTransferTimeout(m_policy.timeoutMs * (1 + retry % m_policy.timeoutSteps));
    m_busy = true;
    QNetworkReply *reply = m_manager->get(req);
    m_reply = reply;
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] { onData(reply); });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onEnd(reply); });
}

void LessonTransfer::onData(QNetworkReply *reply)
{
    if (reply != m_reply || m_failure != 0)
        return;
    if (m_cancel.load()) {
        reply->abort();
        return;
    }
    const int status = httpStatus(reply);
    if (reply->error() != QNetworkReply::NoError || status >= kHttpRedirectFirst) {
        reply->skip(reply->bytesAvailable()); // an error page is never written, nor kept
        return;
    }
    if (!m_judged) {
        m_judged = true;
        m_answer = judgeLessonAnswer(reply, m_requestOffset, m_expected.load());
        if (m_answer != LessonAnswer::Continues) {
            reply->abort(); // not one byte of it goes into the lesson
            return;
        }
    }
    m_receiving = true;
    setErrorText(QString());
    // Never past the declared size: a broken or tampered server could otherwise fill the disk.
    const QByteArray data = reply->read(qMax<qint64>(0, m_expected.load() - held()));
    if (data.isEmpty())
        return;
    m_redirects = 0;
    qint64 done = 0;
    int detail = 0;
    if (m_intoMemory.load()) {
        std::lock_guard<std::mutex> lock(m_memoryLock);
        m_memory.append(data);
        done = data.size();
    } else {
        std::unique_lock<std::mutex> lock;
        if (m_fileLock)
            lock = std::unique_lock<std::mutex>(*m_fileLock);
        // A disk that fills takes part of a write without a word; writing on after it is
        // what names the failure (a full volume: QFileDevice::ResourceError).
        if (m_file->seek(m_present.load())) {
            while (done < data.size()) {
                const qint64 n = m_file->write(data.constData() + done, data.size() - done);
                if (n <= 0)
                    break;
                done += n;
            }
        }
        m_present += done;
        if (done != data.size())
            detail = int(m_file->error()); // now: the next file operation resets it
    }
    if (done > 0)
        m_restarts = 0;
    if (done != data.size()) {
        m_failure = Error::FileWrite;
        m_failureDetail = detail;
        reply->abort();
        return;
    }
    m_unsynced += done;
    if (m_policy.syncs && m_unsynced >= kSyncEveryBytes)
        syncFile();
    if (held() >= m_expected.load()) {
        if (reply->isRunning())
            reply->abort(); // anything the server sends past the declared size is cut
        return;
    }
    emit progressed(m_present.load());
}

void LessonTransfer::onEnd(QNetworkReply *reply)
{
    reply->deleteLater();
    if (reply != m_reply)
        return;
    if (reply->bytesAvailable() > 0 || (m_policy.judgesEmptyAnswers && reply->error() == QNetworkReply::NoError))
        onData(reply); // bytes that arrived with the end
    m_reply = nullptr;
    if (m_failure != 0) {
        finish(m_failure, m_failureDetail);
        return;
    }
    if (held() >= m_expected.load() || m_cancel.load()) {
        finish(0, 0);
        return;
    }
    if (m_answer != LessonAnswer::Continues) {
        // Not the file from the asked offset. From a later offset the copy here cannot be
        // continued: it starts again from byte 0, as for the restart status. From byte 0 that
        // would ask the same again at once: it is asked again like a failed request.
        if (m_requestOffset > 0)
            restartFile(false);
        else
            askAgain(int(QNetworkReply::ProtocolFailure));
        return;
    }
    const int status = httpStatus(reply);
    if (reply->error() == QNetworkReply::NoError && status < kHttpRedirectFirst) {
        shortAnswer(reply);
        return;
    }
    if (m_policy.maxAttempts > 0 && m_retry + 1 >= m_policy.maxAttempts) {
        finish(Error::Network, int(reply->error()));
        return;
    }
    if (status >= kHttpRedirectFirst && status <= kHttpRedirectLast) {
        // The status names the server to ask: 302 is dl2.
        const int named = status - kHttpRedirectFirst;
        if (m_policy.redirectsAtOnce == 0 || ++m_redirects <= m_policy.redirectsAtOnce)
            request(m_format, named, 0);
        else
            retryLater(m_format, named, 0, m_retryWaitMs.load());
    } else if (status == m_policy.restartStatus) {
        restartAnswer(reply);
    } else if (status >= m_policy.firstRefusal) {
        finish(status, 0);
    } else {
        askAgain(int(reply->error()));
    }
}

void LessonTransfer::shortAnswer(QNetworkReply *reply)
{
    if (m_policy.shortReplies < 0) {
        askAgain(int(reply->error()));
        return;
    }
    // A clean reply that ends short of the file: the server's copy ends there. That is no
    // network error to show. A reply that stated its length came whole (a connection cut
    // before its end is a network failure): the server itself said where its copy ends, so
    // the transfer ends and says why, with no wait for answers that cannot bring more. One
    // without a stated length may have been closed early: ask again after a growing pause,
    // and stop once asking brings nothing new.
    const bool stated = reply->header(QNetworkRequest::ContentLengthHeader).isValid();
    m_shortReplies = held() > m_requestOffset ? 0 : m_shortReplies + 1;
    if (stated || m_shortReplies >= m_policy.shortReplies) {
        m_shortReplies = 0;
        finish(Error::LessonIncomplete, 0);
        return;
    }
    retryLater(m_format, m_server, m_retry, qint64(m_retryWaitMs.load()) << m_shortReplies);
}

void LessonTransfer::askAgain(int errorNumber)
{
    // A network failure, a time-out, or an answer that could not be used: the same server
    // again after the pause, the scheme and server rotating with the retry count.
    if (m_policy.showsErrors) {
        setErrorText(QObject::tr("Error %1 while downloading from %2").arg(errorNumber).arg(m_from));
        qCDebug(lcInput, "error %d from %s: asked again", errorNumber, qUtf8Printable(m_from));
    }
    retryLater(m_format, m_server, m_retry + 1, m_retryWaitMs.load());
}

void LessonTransfer::restartAnswer(QNetworkReply *reply)
{
    ++m_restarts;
    if (m_policy.maxRestarts > 0 && m_restarts > m_policy.maxRestarts) {
        m_restarts = 0;
        finish(Error::Network, int(reply->error()));
        return;
    }
    restartFile((m_policy.restartsAtOnce > 0 && m_restarts > m_policy.restartsAtOnce)
                || (m_policy.restartFromStartWaits && m_requestOffset == 0));
}

void LessonTransfer::restartFile(bool waits)
{
    int detail = 0;
    if (!emptyFile(&detail)) {
        finish(m_policy.restartFailure, detail);
        return;
    }
    const int server = m_policy.restartOnFirstServer ? 0 : m_server;
    if (waits)
        retryLater(m_policy.restartFormat, server, 0, m_retryWaitMs.load());
    else
        request(m_policy.restartFormat, server, 0);
}

bool LessonTransfer::emptyFile(int *detail)
{
    if (m_intoMemory.load())
        return false; // a part from an offset cannot start from byte 0
    {
        std::unique_lock<std::mutex> lock;
        if (m_fileLock)
            lock = std::unique_lock<std::mutex>(*m_fileLock);
        if (!m_file->resize(0)) {
            *detail = int(m_file->error());
            return false;
        }
        m_present = 0;
        m_file->seek(0);
    }
    m_unsynced = 0;
    // The record of what of this file reached the disk speaks of bytes that are gone.
    syncrecord::remove(m_file->fileName());
    return true;
}

void LessonTransfer::retryLater(int format, int server, int retry, qint64 waitMs)
{
    m_format = format;
    m_server = server;
    m_retry = retry;
    m_waitMs = waitMs;
    m_retryClock.start();
    m_retryTimer->start(int(std::min<qint64>(kRetryPollMs, waitMs)));
}

void LessonTransfer::retryTick()
{
    if (m_cancel.load()) {
        m_retryTimer->stop();
        finish(0, 0);
        return;
    }
    const qint64 left = m_waitMs - m_retryClock.elapsed();
    if (left > 0) {
        // The last poll falls on the pause's end, not up to a poll later.
        if (left < m_retryTimer->interval())
            m_retryTimer->start(int(left));
        return;
    }
    m_retryTimer->stop();
    request(m_format, m_server, m_retry);
}

void LessonTransfer::abort()
{
    if (m_reply)
        m_reply->abort(); // its end sees the cancel and finishes
    else if (m_retryTimer && m_retryTimer->isActive())
        retryTick();
}

void LessonTransfer::syncFile()
{
    m_unsynced = 0;
    const int fd = m_ownFile.handle();
    if (fd < 0)
        return;
#if defined(Q_OS_WIN)
    const bool synced = _commit(fd) == 0;
#elif defined(Q_OS_LINUX)
    const bool synced = ::fdatasync(fd) == 0;
#else
    const bool synced = ::fsync(fd) == 0;
#endif
    // Never a record of bytes that may not be on the disk; a complete file needs none.
    if (!synced)
        return;
    if (m_present.load() >= m_expected.load())
        syncrecord::remove(m_ownFile.fileName());
    else
        syncrecord::write(m_ownFile, m_present.load());
}

void LessonTransfer::finish(int code, int detail)
{
    if (m_ownFile.isOpen()) {
        if (m_policy.syncs)
            syncFile();
        m_ownFile.close();
    }
    if (code != 0) {
        m_errorDetail = detail;
        m_errorCode = code;
    }
    emit ending(code, detail);
    // Idle before the end is told, so the next transfer can start at once.
    m_busy = false;
    emit ended(code, detail);
}
