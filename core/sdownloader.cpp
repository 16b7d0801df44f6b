#include "core/sdownloader.h"

#include "core/logging.h"
#include "core/racemarks.h"

#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStorageInfo>
#include <QTimer>
#include <QUrl>

#include <algorithm>

#include "core/syncrecord.h"
#include "core/urls.h"

#if defined(Q_OS_WIN)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {
// A transfer with no progress for this long fails like any network failure.
constexpr int kTransferTimeoutMs = 30000;
// The retry wait looks at the running flag this often, so a stop is seen within this time.
constexpr int kRetryPollMs = 100;
// The end-of-transfer handshake of stop(wait) looks at the busy flag this often.
constexpr int kStopPollMs = 10;
// Written bytes are forced to the disk this often, and at the end of every transfer; each time,
// the length that reached the disk is recorded beside the file (core/syncrecord.h). A power cut
// can then only have lost (zero-filled) pages after the recorded length...
constexpr qint64 kSyncEveryBytes = 1 << 20;
// ...and for a file without a record (left by an older version, or by a power cut before the
// first record), this much of its tail is checked for whole zero pages instead (twice the
// stretch: one network read may cross the sync point by a lot).
constexpr qint64 kTailCheckBytes = 2 * kSyncEveryBytes;
// Page size of the file systems' caches: the unit in which unwritten data comes back as zeros.
constexpr qint64 kPageBytes = 4096;
// Redirects followed at once in a row; beyond that, a server bouncing requests between its
// numbers waits like a network failure instead of looping.
constexpr int kRedirectsAtOnce = 5;

constexpr int kHttpRedirectFirst = 300;
constexpr int kHttpRedirectLast = 399;
constexpr int kHttpRestart = 400;

bool allZero(const char *data, qint64 size)
{
    return std::all_of(data, data + size, [](char c) { return c == 0; });
}
} // namespace

SDownloader::SDownloader(std::chrono::milliseconds retryWait, QObject *parent)
    : QThread(parent)
    , m_retryWait(retryWait)
{
    setObjectName(QStringLiteral("queue worker")); // the thread's name in top and gdb
    moveToThread(this);
    QThread::start(QThread::InheritPriority);
    racemarks::posted();
    QMetaObject::invokeMethod(this, "createNetwork", Qt::QueuedConnection);
}

SDownloader::~SDownloader()
{
    m_running = false;
    quit();
    wait();
    racemarks::delivered();
}

void SDownloader::run()
{
    exec();
    // The network objects and the file belong to this thread: end them here.
    if (m_reply)
        m_reply->abort();
    m_reply = nullptr;
    delete m_retryTimer;
    m_retryTimer = nullptr;
    delete m_manager; // and the replies it still holds
    m_manager = nullptr;
    if (m_file.isOpen()) {
        syncFile();
        m_file.close();
    }
    m_busy = false;
}

void SDownloader::createNetwork()
{
    m_manager = new QNetworkAccessManager(this);
    m_manager->setTransferTimeout(kTransferTimeoutMs);
    // A 3xx names the lesson server to use instead; it is never followed as a redirect.
    m_manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    m_retryTimer = new QTimer(this);
    m_retryTimer->setInterval(kRetryPollMs);
    connect(m_retryTimer, &QTimer::timeout, this, &SDownloader::retryTick);
}

void SDownloader::begin(quint64 transfer, const QString &urlPattern, const QString &path, qint64 expected)
{
    m_busy = true;
    m_running = true;
    racemarks::posted();
    QMetaObject::invokeMethod(this, "start", Qt::QueuedConnection, Q_ARG(quint64, transfer),
                              Q_ARG(QString, urlPattern), Q_ARG(QString, path), Q_ARG(qint64, expected));
}

void SDownloader::stop(bool wait)
{
    m_running = false;
    racemarks::posted();
    QMetaObject::invokeMethod(this, "abort", Qt::QueuedConnection);
    while (wait && m_busy.load())
        QThread::msleep(kStopPollMs);
}

void SDownloader::abort()
{
    if (m_reply)
        m_reply->abort(); // its end sees running cleared and reports
    else if (m_retryTimer && m_retryTimer->isActive())
        retryTick();
}

void SDownloader::start(quint64 transfer, const QString &urlPattern, const QString &path, qint64 expected)
{
    m_transfer = transfer;
    m_urlPattern = urlPattern;
    m_expected = expected;
    m_status = -1;
    m_fileError = 0;
    m_redirects = 0;
    m_unsynced = 0;
    m_complete = false;
    m_position = QFileInfo(path).size(); // what the report says if it ends before it begins
    if (!m_running.load()) {
        finish(-1, 0);
        return;
    }

    m_file.setFileName(path);
    // Unbuffered: every write reaches the file at once, so its error is that write's own and
    // the length on disk is what was received.
    if (!m_file.open(QIODevice::ReadWrite | QIODevice::Unbuffered)) {
        const int error = m_file.error();
        m_file.close();
        finish(2, error);
        return;
    }
    qint64 length = 0;
    if (!trustedLength(&length)) {
        finish(2, m_fileError);
        return;
    }
    m_position = length;
    if (length >= expected) {
        m_complete = true;
        finish(0, 0);
        return;
    }
    if (!m_file.seek(length)) {
        finish(2, m_file.error());
        return;
    }
    const QStorageInfo volume(path);
    if (volume.isValid() && volume.bytesAvailable() < expected - length) {
        finish(1, 0);
        return;
    }
    qCInfo(lcQueue, "transfer %llu: %s from byte %lld of %lld", m_transfer, qUtf8Printable(path), length, expected);
    emit report(m_transfer, m_position, 0, 0);
    request(kLessonFormat, 0, 0);
}

bool SDownloader::trustedLength(qint64 *length)
{
    // A kill leaves exactly what was written; a power cut can leave the file longer than what
    // reached the disk, the missing pages reading as zeros. What the record says was synced is
    // trusted as it is (a lesson may well hold zero pages of its own); only the stretch after
    // it is looked at, and the file is cut at its first zero page and fetched again from there.
    const qint64 size = m_file.size();
    const qint64 synced = syncrecord::read(m_file);
    if (synced < 0 && size >= m_expected) {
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
        if (!m_file.seek(from)) {
            m_fileError = m_file.error();
            return false;
        }
        buffer = m_file.read(chunk);
        if (buffer.size() != chunk) {
            m_fileError = m_file.error();
            return false;
        }
        if (allZero(buffer.constData(), buffer.size())) {
            cut = from;
            break;
        }
        from += chunk;
    }
    if (cut >= 0) {
        if (!m_file.resize(cut)) {
            m_fileError = m_file.error();
            return false;
        }
        m_position = cut;
        syncFile();
    }
    *length = cut >= 0 ? cut : size;
    return true;
}

void SDownloader::request(int format, int server, int retry)
{
    if (!m_running.load() || !m_manager) {
        finish(-1, 0);
        return;
    }
    m_format = format;
    m_server = server;
    m_retry = retry;
    m_requestOffset = m_position;
    m_judged = false;
    m_answer = LessonAnswer::Continues;
    const QString address = m_urlPattern.arg(retry % 2 ? QStringLiteral("s") : QString()).arg(server)
        + QStringLiteral("?r=%1&f=%2&v=%3&bytes=%4").arg(retry).arg(format).arg(kVersionCode).arg(m_position);
    QNetworkReply *reply = m_manager->get(QNetworkRequest(QUrl(address)));
    m_reply = reply;
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] { onData(reply); });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onEnd(reply); });
}

void SDownloader::onData(QNetworkReply *reply)
{
    if (reply != m_reply || m_complete || m_status == 3)
        return;
    if (!m_running.load()) {
        reply->abort();
        return;
    }
    const int http = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || http >= kHttpRedirectFirst) {
        reply->skip(reply->bytesAvailable()); // an error page is never written, nor kept
        return;
    }
    if (!m_judged) {
        m_judged = true;
        m_answer = judgeLessonAnswer(reply, m_requestOffset, m_expected);
        if (m_answer != LessonAnswer::Continues) {
            reply->abort(); // not one byte of it goes into the lesson
            return;
        }
    }
    // Never past the declared length: a broken or hostile server cannot fill the disk.
    const QByteArray data = reply->read(m_expected - m_position);
    if (data.isEmpty())
        return;
    m_redirects = 0;
    // A full volume first takes part of a write without an error; writing the rest then
    // fails and says why.
    qint64 written = 0;
    while (written < data.size()) {
        const qint64 n = m_file.write(data.constData() + written, data.size() - written);
        if (n <= 0)
            break;
        written += n;
    }
    if (written != data.size()) {
        m_fileError = m_file.error(); // read now: the next file operation would reset it
        m_position += written;
        m_status = 3;
        reply->abort();
        return;
    }
    m_position += written;
    m_unsynced += written;
    if (m_unsynced >= kSyncEveryBytes)
        syncFile();
    if (m_position >= m_expected) {
        m_complete = true;
        reply->abort(); // anything the server sends past the declared length is cut
        return;
    }
    emit report(m_transfer, m_position, 0, 0);
}

void SDownloader::onEnd(QNetworkReply *reply)
{
    if (reply != m_reply)
        return;
    if (reply->error() == QNetworkReply::NoError)
        onData(reply); // bytes that arrived with the end
    m_reply = nullptr;
    reply->deleteLater();

    if (m_status == 3 || m_complete || !m_running.load()) {
        finish(m_status, m_status == 3 ? m_fileError : 0);
        return;
    }
    if (m_answer != LessonAnswer::Continues) {
        // The answer was not the file from the asked offset. From a later offset, the file
        // cannot be continued from there: start it again, as a 400 does. From byte 0 that
        // would only ask the same again at once: it waits like a network failure instead.
        if (m_requestOffset > 0)
            restartFromZero();
        else
            retryLater(m_format, m_server, m_retry + 1);
        return;
    }
    const int http = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (http >= kHttpRedirectFirst && http <= kHttpRedirectLast) {
        // The status names the server to ask: 302 is dl2.
        if (++m_redirects <= kRedirectsAtOnce)
            request(m_format, http - kHttpRedirectFirst, 0);
        else
            retryLater(m_format, http - kHttpRedirectFirst, 0);
        return;
    }
    if (http == kHttpRestart) {
        restartFromZero();
        return;
    }
    if (http > kHttpRestart) {
        finish(http, 0);
        return;
    }
    // A network failure, a time-out, or an answer that ended short of the file without an
    // error: the same server again after the pause, switching between http and https.
    retryLater(m_format, m_server, m_retry + 1);
}

void SDownloader::restartFromZero()
{
    // The server cannot continue this file: start it again from byte 0 with format 0.
    if (!m_file.resize(0)) {
        m_fileError = m_file.error();
        finish(kHttpRestart, m_fileError);
        return;
    }
    syncrecord::remove(m_file.fileName()); // it spoke of bytes that are gone
    const bool fromStart = m_requestOffset == 0;
    m_position = 0;
    m_unsynced = 0;
    m_file.seek(0);
    // Refused from byte 0 as well: ask again only after the pause, never in a loop.
    if (fromStart)
        retryLater(0, 0, 0);
    else
        request(0, 0, 0);
}

void SDownloader::retryLater(int format, int server, int retry)
{
    m_format = format;
    m_server = server;
    m_retry = retry;
    m_retryClock.start();
    m_retryTimer->start(int(std::min<qint64>(kRetryPollMs, m_retryWait.count())));
}

void SDownloader::retryTick()
{
    if (!m_running.load()) {
        m_retryTimer->stop();
        finish(-1, 0);
        return;
    }
    if (m_retryClock.elapsed() < m_retryWait.count())
        return;
    m_retryTimer->stop();
    request(m_format, m_server, m_retry);
}

void SDownloader::syncFile()
{
    m_unsynced = 0;
    const int fd = m_file.handle();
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
    if (m_position >= m_expected)
        syncrecord::remove(m_file.fileName());
    else
        syncrecord::write(m_file, m_position);
}

void SDownloader::finish(int status, int detail)
{
    if (m_file.isOpen()) {
        syncFile();
        m_file.close();
    }
    const qint64 position = m_position;
    if (status > 0)
        qCInfo(lcQueue, "transfer %llu failed at byte %lld: status %d, detail %d", m_transfer, position, status, detail);
    else
        qCInfo(lcQueue, "transfer %llu ended at byte %lld of %lld", m_transfer, position, m_expected);
    // Idle before the report is on its way, so the scheduler can start the next file at once.
    m_busy = false;
    emit report(m_transfer, position, status, detail);
}
