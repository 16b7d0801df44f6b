/*
 * Runs two transfers on a thread of its own: one completes the lesson file on disk, the other
 * fetches the file's last part into memory. The engine thread sets a transfer up, marks it busy
 * and queues a named call; the network work then happens on the worker thread. Results come back
 * through atomics and a news counter that waitNews sleeps on. prepare has to come before
 * fetchTail, which takes its URL pattern and end from the main transfer, and stopTransfer ends the
 * job by waiting until both are idle.
 */
#include "player/downloader.h"

#include "core/logging.h"
#include "core/racemarks.h"
#include "core/urls.h"
#include "player/ex.h"

#include <QDnsLookup>
#include <QFile>
#include <QNetworkAccessManager>
#include <QStorageInfo>

namespace {
// Poll period of the end-of-job handshake.
constexpr int kStopPollMs = 10;
constexpr qint64 kMiB = 1048576;
} // namespace

Downloader::Downloader(QFile *file)
    : m_file(file)
    , m_main(new LessonTransfer(TransferPolicy::streaming(), this))
    , m_tail(new LessonTransfer(TransferPolicy::tail(), this))
{
    setObjectName(QStringLiteral("downloader")); // the thread's name in top and gdb
    m_main->intoFile(m_file, &m_fileLock);
    // The tail's state is told while it is still busy, so a stop that waits for it to be
    // idle finds it settled.
    connect(m_tail, &LessonTransfer::ending, this, [this](int code, int) {
        // Code 0 alone is not enough: a tail that ended without error but short of its full memory
        // counts as failed, so readTail never serves it.
        m_tailState = code == 0 && m_tail->memoryComplete() ? TailReady : TailFailed;
        wake();
    }, Qt::DirectConnection);
    connect(m_main, &LessonTransfer::ending, this, [this](int code, int detail) {
        if (code != 0)
            qCInfo(lcInput, "download failed: code %d, detail %d", code, detail);
        wake();
    }, Qt::DirectConnection);
    connect(m_main, &LessonTransfer::progressed, this, &Downloader::wake, Qt::DirectConnection);
    moveToThread(this);
    QThread::start(QThread::InheritPriority);
    racemarks::posted();
    QMetaObject::invokeMethod(this, "createNetwork", Qt::QueuedConnection);
}

Downloader::~Downloader()
{
    m_main->requestCancel();
    m_tail->requestCancel();
    // quit only ends the event loop; run then shuts both transfers down, and wait keeps the lock
    // and counters they use alive until that is done.
    quit();
    wait();
    racemarks::delivered();
}

void Downloader::run()
{
    exec();
    // The network objects belong to this thread: end them here.
    m_main->shutDown();
    m_tail->shutDown();
    delete m_manager;
    m_manager = nullptr;
}

void Downloader::createNetwork()
{
    m_manager = LessonTransfer::createNetwork(nullptr);
    m_main->attach(m_manager);
    m_tail->attach(m_manager);
    // How many numbered servers there are: the A records of "dl." + the domain.
    auto *lookup = new QDnsLookup(QDnsLookup::A, QStringLiteral("dl.") + downloadDomain(), this);
    connect(lookup, &QDnsLookup::finished, this, [this, lookup] {
        // A failed lookup gives no records, so the count falls back to 1; four A records give 4.
        const int n = lookup->hostAddressRecords().size();
        m_main->setServerCount(n > 0 ? n : 1);
        m_tail->setServerCount(n > 0 ? n : 1);
        lookup->deleteLater();
    });
    lookup->lookup();
}

void Downloader::wake()
{
    {
        // Counted under the lock although it is atomic: otherwise the change could fall between
        // waitNews's test and its sleep, and the notify would be lost.
        std::lock_guard<std::mutex> lock(m_newsLock);
        ++m_news;
    }
    m_newsCame.notify_all();
}

bool Downloader::waitNews(quint64 seen, int ms)
{
    std::unique_lock<std::mutex> lock(m_newsLock);
    return m_newsCame.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_news.load() != seen; });
}

void Downloader::setRetryPause(int ms)
{
    m_main->setRetryWait(ms);
    m_tail->setRetryWait(ms);
}

bool Downloader::prepare(const QString &urlPath, qint64 expected)
{
    const qint64 present = m_file->size();
    m_main->reset(present, expected);
    m_tailState = TailNone;
    m_tail->dropMemory();
    if (present >= expected) {
        m_main->setReceiving();
        return true;
    }
    const QStorageInfo volume(m_file->fileName());
    const qint64 missing = expected - present;
    if (volume.bytesAvailable() < missing) {
        const qint64 shortfall = missing - volume.bytesAvailable();
        throw EX(Error::DiskFull, int(shortfall / kMiB), volume.rootPath() + QChar(0x200E));
    }
    qCInfo(lcInput, "downloading %s from byte %lld of %lld", qUtf8Printable(urlPath), present, expected);
    m_main->setUrlPattern(QStringLiteral("http%1://dl%2") + urlPath);
    // Busy from here on, not from when the queued call runs: a stopTransfer in between would
    // otherwise find nothing to wait for.
    m_main->markBusy();
    racemarks::posted();
    QMetaObject::invokeMethod(this, "beginRequests", Qt::QueuedConnection);
    return false;
}

void Downloader::beginRequests()
{
    m_main->begin();
}

void Downloader::stopTransfer()
{
    m_main->requestCancel();
    m_tail->requestCancel();
    racemarks::posted();
    QMetaObject::invokeMethod(this, "cancel", Qt::QueuedConnection);
    while (busy())
        QThread::msleep(kStopPollMs);
    // Reset only once both are idle, as the tail's ending handler may still write the state until
    // then.
    m_tailState = TailNone;
    m_tail->dropMemory();
}

void Downloader::cancel()
{
    m_main->abort();
    m_tail->abort();
}

void Downloader::request(int format, int server, int retry)
{
    m_main->request(format, server, retry);
}

void Downloader::fetchTail(qint64 from)
{
    // A failed tail is not TailNone either, so it is not fetched again before prepare or
    // stopTransfer resets it.
    if (m_tailState.load() != TailNone || m_main->cancelled())
        return;
    m_tail->reset(from, m_main->expected());
    m_tail->intoMemory(from);
    m_tail->setUrlPattern(m_main->urlPattern());
    m_tailState = TailFetching;
    m_tail->markBusy();
    racemarks::posted();
    QMetaObject::invokeMethod(this, "beginTail", Qt::QueuedConnection);
}

void Downloader::beginTail()
{
    m_tail->begin();
}

void Downloader::requestTail(int server, int retry)
{
    m_tail->request(kFormat, server, retry);
}

qint64 Downloader::readTail(qint64 pos, char *out, qint64 size)
{
    if (m_tailState.load() != TailReady)
        return -1;
    return m_tail->readMemory(pos, out, size);
}
