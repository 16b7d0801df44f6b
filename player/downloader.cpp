#include "player/downloader.h"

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
// Pause between a failed request and its retry, in polls of kRetryPollMs, so cancel is seen quickly.
constexpr int kRetryPolls = 30;
constexpr int kRetryPollMs = 100;
// Poll period of the end-of-job handshake.
constexpr int kStopPollMs = 10;
constexpr qint64 kMiB = 1048576;
} // namespace

Downloader::Downloader(QFile *file) : m_file(file)
{
    moveToThread(this);
    QThread::start(QThread::InheritPriority);
    QMetaObject::invokeMethod(this, [this] { createNetwork(); }, Qt::QueuedConnection);
}

Downloader::~Downloader()
{
    m_cancelRequested = true;
    m_quit = true;
    quit();
    wait();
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
    QMutexLocker lock(&m_textLock);
    return m_errorText;
}

void Downloader::setErrorText(const QString &text)
{
    QMutexLocker lock(&m_textLock);
    m_errorText = text;
}

bool Downloader::prepare(const QString &urlPath, qint64 expected)
{
    const qint64 present = m_file->size();
    m_bytesPresent = present;
    m_expected = expected;
    m_receiving = false;
    m_errorCode = 0;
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
        QMutexLocker lock(&m_textLock);
        m_path = urlPath;
    }
    m_busy = true;
    m_cancelRequested = false;
    QMetaObject::invokeMethod(this, "request", Qt::QueuedConnection, Q_ARG(int, kFormat), Q_ARG(int, 0), Q_ARG(int, 0));
    return false;
}

void Downloader::stopTransfer()
{
    m_cancelRequested = true;
    QMetaObject::invokeMethod(this, "cancel", Qt::QueuedConnection);
    while (m_busy.load())
        QThread::msleep(kStopPollMs);
}

void Downloader::cancel()
{
    if (m_reply)
        m_reply->abort();
}

void Downloader::request(int format, int server, int retry)
{
    if (m_cancelRequested.load() || !m_manager) {
        m_busy = false;
        return;
    }
    const QString scheme = (retry / 3) % 2 ? QStringLiteral("https://") : QStringLiteral("http://");
    const int number = (server + retry / 6) % qMax(1, m_serverCount.load());
    const QString from = scheme + QStringLiteral("dl") + QString::number(number);
    QString path;
    {
        QMutexLocker lock(&m_textLock);
        path = m_path;
    }
    const QUrl url(from + path
                   + QStringLiteral("?bytes=%1&r=%2&f=%3&v=%4")
                         .arg(m_bytesPresent.load())
                         .arg(retry)
                         .arg(format)
                         .arg(kVersionCode));
    QNetworkRequest req(url);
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
    if (reply->error() != QNetworkReply::NoError || status >= 300)
        return;
    m_receiving = true;
    setErrorText(QString());
    const QByteArray data = reply->readAll();
    if (data.isEmpty())
        return;
    bool written = false;
    {
        QMutexLocker lock(&m_fileLock);
        written = m_file->seek(m_bytesPresent.load()) && m_file->write(data) == data.size();
        if (written)
            m_bytesPresent += data.size();
    }
    if (!written) {
        m_errorCode = Error::FileWrite;
        reply->abort();
    }
}

void Downloader::onEnd(QNetworkReply *reply, int format, int server, const QString &from, int retry)
{
    if (m_reply == reply)
        m_reply = nullptr;
    if (reply->bytesAvailable() > 0)
        onData(reply);
    if (m_cancelRequested.load() || m_errorCode.load() != 0) {
        m_busy = false;
        return;
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool failed = reply->error() != QNetworkReply::NoError || status >= 300;
    // A reply that ends cleanly short of the file would leave the reader waiting for bytes
    // that never come: continue from where it stopped, like after a network failure.
    const bool shortEnd = !failed && m_bytesPresent.load() < m_expected.load();
    if (!failed && !shortEnd) {
        m_busy = false;
        return;
    }
    if (status >= 300 && status <= 399) {
        request(format, status - 300, 0);
    } else if (status == 500) {
        bool truncated = false;
        {
            QMutexLocker lock(&m_fileLock);
            truncated = m_file->resize(0);
            m_bytesPresent = 0;
        }
        if (truncated) {
            request(kFormat, server, 0);
        } else {
            m_errorCode = Error::FileWrite;
            m_busy = false;
        }
    } else if (status > 500) {
        m_errorCode = status;
        m_busy = false;
    } else {
        setErrorText(QObject::tr("Error %1 while downloading from %2").arg(int(reply->error())).arg(from));
        for (int i = 0; i < kRetryPolls && !m_cancelRequested.load() && !m_quit.load(); ++i)
            QThread::msleep(kRetryPollMs);
        if (m_cancelRequested.load() || m_quit.load()) {
            m_busy = false;
            return;
        }
        request(format, server, retry + 1);
    }
}
