#include "core/sdownloader.h"

#include "core/errors.h"
#include "core/logging.h"
#include "core/racemarks.h"

#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QStorageInfo>

namespace {
// The end-of-transfer handshake of stop(wait) looks at the busy flag this often.
constexpr int kStopPollMs = 10;
// The status of a report while the transfer goes on (or of a file complete before it began).
constexpr int kGoingOn = 0;
// The status of a transfer that ended without an error of its own.
constexpr int kEndedClean = -1;
} // namespace

SDownloader::SDownloader(std::chrono::milliseconds retryWait, QObject *parent)
    : QThread(parent)
    , m_transfer(new LessonTransfer(TransferPolicy::nightQueue(), this))
{
    setObjectName(QStringLiteral("queue worker")); // the thread's name in top and gdb
    m_transfer->setRetryWait(int(retryWait.count()));
    connect(m_transfer, &LessonTransfer::progressed, this,
            [this](qint64 position) { emit report(m_number, position, kGoingOn, 0); }, Qt::DirectConnection);
    connect(m_transfer, &LessonTransfer::ended, this, &SDownloader::onEnded, Qt::DirectConnection);
    moveToThread(this);
    QThread::start(QThread::InheritPriority);
    racemarks::posted();
    QMetaObject::invokeMethod(this, "createNetwork", Qt::QueuedConnection);
}

SDownloader::~SDownloader()
{
    m_transfer->requestCancel();
    quit();
    wait();
    racemarks::delivered();
}

void SDownloader::run()
{
    exec();
    // The network objects and the file belong to this thread: end them here.
    m_transfer->shutDown();
    delete m_manager; // and the replies it still holds
    m_manager = nullptr;
}

void SDownloader::createNetwork()
{
    m_manager = LessonTransfer::createNetwork(this);
    m_transfer->attach(m_manager);
}

void SDownloader::begin(quint64 transfer, const QString &urlPattern, const QString &path, qint64 expected)
{
    m_transfer->markBusy();
    racemarks::posted();
    QMetaObject::invokeMethod(this, "start", Qt::QueuedConnection, Q_ARG(quint64, transfer),
                              Q_ARG(QString, urlPattern), Q_ARG(QString, path), Q_ARG(qint64, expected));
}

void SDownloader::stop(bool wait)
{
    m_transfer->requestCancel();
    racemarks::posted();
    QMetaObject::invokeMethod(this, "abort", Qt::QueuedConnection);
    while (wait && m_transfer->busy())
        QThread::msleep(kStopPollMs);
}

void SDownloader::abort()
{
    m_transfer->abort(); // its end sees the stop and reports
}

void SDownloader::start(quint64 transfer, const QString &urlPattern, const QString &path, qint64 expected)
{
    m_number = transfer;
    m_completeAtStart = false;
    // The file's length is what the report says if it ends before it begins.
    m_transfer->reset(QFileInfo(path).size(), expected);
    m_transfer->setUrlPattern(urlPattern);
    if (m_transfer->cancelled()) {
        m_transfer->finish(0, 0);
        return;
    }
    int detail = 0;
    if (!m_transfer->openFile(path, &detail)) {
        m_transfer->finish(Error::FileOpen, detail);
        return;
    }
    const qint64 length = m_transfer->present();
    if (length >= expected) {
        m_completeAtStart = true;
        m_transfer->finish(0, 0);
        return;
    }
    const QStorageInfo volume(path);
    if (volume.isValid() && volume.bytesAvailable() < expected - length) {
        m_transfer->finish(Error::DiskFull, 0);
        return;
    }
    qCInfo(lcQueue, "transfer %llu: %s from byte %lld of %lld", m_number, qUtf8Printable(path), length, expected);
    emit report(m_number, length, kGoingOn, 0);
    m_transfer->begin();
}

void SDownloader::onEnded(int code, int detail)
{
    const int status = m_completeAtStart ? kGoingOn : code == 0 ? kEndedClean : Error::queueState(code);
    if (status > 0)
        qCInfo(lcQueue, "transfer %llu failed at byte %lld: status %d, detail %d", m_number, m_transfer->present(), status, detail);
    else if (status == kEndedClean)
        qCInfo(lcQueue, "transfer %llu ended at byte %lld of %lld", m_number, m_transfer->present(), m_transfer->expected());
    emit report(m_number, m_transfer->present(), status, detail);
}
