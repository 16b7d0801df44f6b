// The lesson file of a play job: its transfer, and the reads of the custom I/O context over
// the growing file.
#include "player/lessoninput.h"

#include <QElapsedTimer>
#include <QScopeGuard>

#include "core/config.h"
#include "core/logging.h"
#include "core/playrequest.h"
#include "player/downloader.h"
#include "player/ffmpeg.h"

#include <QThread>

#include <cmath>
#include <limits>
#include <mutex>

namespace {
// Bytes that must be on disk before the demuxer is opened (its probe needs a header).
constexpr qint64 kReadyBytes = 1025;
// Longest sleep of the readiness wait (the download's news ends it sooner), which also
// paces its Loading reports.
constexpr int kReadyPollMs = 250;
// Poll period of the buffering wait, which also paces its Loading reports.
constexpr int kBufferPollMs = 250;
// Poll period of a read waiting for its first byte while decoded frames still play.
constexpr int kPresentingPollMs = 10;
// While the input opens the waits are short (a header, one packet): each sleep is short (the
// download's news ends it sooner), with a Loading report every so often.
constexpr int kOpenPollMs = 20;
constexpr int kOpenReportMs = 200;
// The most of a file's end fetched into memory for an index at its end (a two-hour lesson
// has an index of a few MiB).
constexpr qint64 kTailMaxBytes = 32 * 1048576;
constexpr qint64 kMiB = 1048576;
// A buffering wait tops up this many seconds of the lesson at its average bitrate (never more
// than `pcache` allows): a podcast at 128 kbit/s resumes after a few seconds' worth, not after
// minutes of sound.
constexpr double kTopUpSeconds = 4.0;
// The least a time-sized top-up waits for, so a very thin stream is not read in crumbs.
constexpr qint64 kMinTopUpBytes = 16384;
} // namespace

LessonInput::LessonInput(const Config *config, Listener *listener)
    : m_config(config)
    , m_listener(listener)
{
}

LessonInput::~LessonInput()
{
    shutdown();
}

void LessonInput::start()
{
    m_downloader = new Downloader(&m_file);
}

void LessonInput::cancel()
{
    m_cancelled = true;
    // A wait for bytes sees the mark at once instead of at the end of its period.
    if (m_downloader)
        m_downloader->wake();
}

void LessonInput::shutdown()
{
    delete m_downloader;
    m_downloader = nullptr;
}

qint64 LessonInput::bytesPresent() const
{
    return m_downloader->bytesPresent();
}

void LessonInput::begin()
{
    m_cancelled = false;
    m_createdFile = false;
    m_demuxing = false;
    m_firstOut = false;
    m_seeking = false;
    m_topUpWanted = false;
    m_readPosition = 0;
    m_mediaDuration = 0;
    m_error.reset();
}

void LessonInput::open(const PlayRequest &request)
{
    m_file.setFileName(request.path);
    m_createdFile = !m_file.exists();
    if (!m_file.open(QIODevice::ReadWrite | QIODevice::Unbuffered))
        throw EX(Error::FileOpen, int(m_file.error()));
    m_expectedLength = request.size;
    m_downloader->prepare(request.urlPath, request.size);
}

void LessonInput::waitReady()
{
    // The wait ends as soon as the bytes are there (the download's news wakes it).
    QElapsedTimer sinceReport;
    for (;;) {
        const quint64 seen = m_downloader->news();
        const qint64 present = m_downloader->bytesPresent();
        // A complete file shorter than the probe size is ready too (it will fail to open).
        if (m_downloader->receiving() && (present >= kReadyBytes || present >= m_expectedLength))
            break;
        if (cancelled())
            throw EX(Error::None);
        if (m_downloader->errorCode() != 0)
            throw EX(m_downloader->errorCode(), m_downloader->errorDetail());
        if (!sinceReport.isValid() || sinceReport.elapsed() >= kReadyPollMs) {
            m_listener->inputLoading(0.0, m_downloader->errorText());
            sinceReport.start();
        }
        m_downloader->waitNews(seen, kReadyPollMs);
    }
    qCDebug(lcInput, "ready: %lld bytes present", m_downloader->bytesPresent());
    m_readPosition = 0;
}

void LessonInput::setFirstOut()
{
    if (!m_firstOut)
        qCDebug(lcInput, "first frame out: %lld bytes present", m_downloader->bytesPresent());
    m_firstOut = true;
}

void LessonInput::close()
{
    m_downloader->stopTransfer();
    // A file this job created and never wrote to (no room on the disk, a lesson the server
    // refuses, a stop before the first byte) is not left behind as an empty lesson file.
    if (m_createdFile && m_file.size() == 0)
        m_file.remove();
    m_file.close();
    m_demuxing = false;
    m_error.reset();
}

int LessonInput::readPacket(void *opaque, uint8_t *buffer, int size)
{
    return static_cast<LessonInput *>(opaque)->read(buffer, size);
}

int64_t LessonInput::seekPacket(void *opaque, int64_t offset, int whence)
{
    auto *self = static_cast<LessonInput *>(opaque);
    if (whence & AVSEEK_SIZE)
        return self->m_expectedLength;
    if (offset < 0)
        return AVERROR(EINVAL);
    self->m_readPosition = offset; // the demuxer only seeks absolutely
    return 0;
}

int LessonInput::read(uint8_t *buffer, int size)
{
    try {
        if (!m_demuxing) {
            const int r = readWhileOpening(buffer, size);
            if (r != kReadOn)
                return r;
        } else if (!m_firstOut && !m_seeking && m_downloader->bytesPresent() < m_expectedLength) {
            // Nothing shown yet: a packet of the first picture is read as its bytes arrive.
            const int r = waitReadable();
            if (r != kReadOn)
                return r;
        } else if (m_downloader->bytesPresent() - m_readPosition < kIoBufferSize) {
            // What was read plays out first, before the wait: the play job decodes it, not a
            // read. So a read that can be served from what is on disk gives that much now
            // and leaves the top-up wait to the job, once what it read was heard.
            if (!m_seeking && m_listener->inputUnplayed()) {
                // The end of a whole file: nothing more comes, what was read plays out first.
                if (complete() && m_readPosition >= m_downloader->bytesPresent()) {
                    m_topUpWanted = true;
                    return AVERROR_EOF;
                }
                // None of it on disk yet (a packet that runs past the downloaded end): its
                // first bytes may still come while what was decoded is presented.
                m_listener->inputHolds(true);
                const auto held = qScopeGuard([this] { m_listener->inputHolds(false); });
                while (m_downloader->bytesPresent() <= m_readPosition && m_listener->inputPresenting() && !cancelled()
                       && !seekCutsReads()) {
                    if (m_downloader->errorCode() != 0)
                        throw EX(m_downloader->errorCode(), m_downloader->errorDetail());
                    QThread::msleep(kPresentingPollMs);
                    m_listener->inputWaiting();
                }
                const qint64 ahead = m_downloader->bytesPresent() - m_readPosition;
                if (ahead > 0 && !cancelled() && !seekCutsReads()) {
                    m_topUpWanted = true;
                    return readFile(buffer, int(qMin<qint64>(size, ahead)));
                }
            }
            // This wait is the top-up.
            m_topUpWanted = false;
            waitTopUp();
            if (cancelled())
                return AVERROR_EOF;
            if (seekCutsReads())
                return AVERROR(EAGAIN);
        }
        return readFile(buffer, size);
    } catch (const EX &e) {
        // FFmpeg is C: the failure leaves it as an error code and is rethrown by the play job.
        if (!m_error)
            m_error = e;
        return AVERROR_EXIT;
    }
}

bool LessonInput::takeTopUp()
{
    const bool wanted = m_topUpWanted;
    m_topUpWanted = false;
    return wanted;
}

void LessonInput::waitTopUp()
{
    m_listener->inputHolds(true);
    const auto held = qScopeGuard([this] { m_listener->inputHolds(false); });
    const qint64 start = m_downloader->bytesPresent();
    const qint64 remaining = m_expectedLength - start;
    const qint64 deficit = qMax<qint64>(0, m_readPosition - start);
    const qint64 goal = qMin(remaining, qMin(m_config->pcache.load() * kMiB, topUpBytes()) + deficit);
    while (m_downloader->bytesPresent() - start < goal && !cancelled() && !seekCutsReads()) {
        if (m_downloader->errorCode() != 0)
            throw EX(m_downloader->errorCode(), m_downloader->errorDetail());
        m_listener->inputLoading(double(m_downloader->bytesPresent() - start) / double(goal), m_downloader->errorText());
        QThread::msleep(kBufferPollMs);
        m_listener->inputWaiting();
    }
    m_listener->inputLoading(1.0, QString());
}

qint64 LessonInput::topUpBytes() const
{
    // The file's own size over its duration: what the link has to bring per second of play,
    // headers and all.
    const int64_t duration = m_mediaDuration;
    if (duration == AV_NOPTS_VALUE || duration <= 0 || m_expectedLength <= 0)
        return std::numeric_limits<qint64>::max();
    const double bytesPerSecond = double(m_expectedLength) * AV_TIME_BASE / double(duration);
    const double bytes = std::ceil(bytesPerSecond * kTopUpSeconds);
    if (!(bytes < double(m_expectedLength)))
        return m_expectedLength;
    return qMax(kMinTopUpBytes, qint64(bytes));
}

int LessonInput::readFile(uint8_t *buffer, int size)
{
    qint64 got = 0;
    {
        std::lock_guard<std::mutex> lock(m_downloader->fileLock());
        if (!m_file.seek(m_readPosition))
            throw EX(Error::FileRead, int(m_file.error()));
        got = m_file.read(reinterpret_cast<char *>(buffer), size);
        if (got < 0)
            throw EX(Error::FileRead, int(m_file.error()));
    }
    m_readPosition += got;
    return got > 0 ? int(got) : AVERROR_EOF;
}

int LessonInput::readWhileOpening(uint8_t *buffer, int size)
{
    Downloader *d = m_downloader;
    if (d->bytesPresent() >= m_expectedLength)
        return kReadOn;
    // A jump far past the downloaded part into the lesson's last stretch: the index of a file
    // that keeps it at its end. It comes in one request of its own, so the first picture
    // does not wait for the whole file.
    if (d->tailState() == Downloader::TailNone && m_readPosition > d->bytesPresent() + kIoBufferSize
        && m_expectedLength - m_readPosition <= kTailMaxBytes)
        d->fetchTail(m_readPosition);
    const bool inTail = d->tailState() != Downloader::TailNone && d->tailState() != Downloader::TailFailed
                        && m_readPosition >= d->tailStart();
    if (inTail) {
        if (m_readPosition >= m_expectedLength)
            return AVERROR_EOF;
        QElapsedTimer sinceReport;
        for (;;) {
            const quint64 seen = d->news();
            if (d->tailState() != Downloader::TailFetching || cancelled() || seekCutsReads())
                break;
            if (d->errorCode() != 0)
                throw EX(d->errorCode(), d->errorDetail());
            if (!sinceReport.isValid() || sinceReport.elapsed() >= kOpenReportMs) {
                m_listener->inputLoading(d->tailProgress(), d->errorText());
                sinceReport.start();
            }
            d->waitNews(seen, kOpenPollMs);
        }
        if (cancelled())
            return AVERROR_EOF;
        if (seekCutsReads())
            return AVERROR(EAGAIN);
        const qint64 got = d->readTail(m_readPosition, reinterpret_cast<char *>(buffer), size);
        if (got >= 0) {
            m_readPosition += got;
            return got > 0 ? int(got) : AVERROR_EOF;
        }
        // The tail could not be had: the download of the whole file brings it.
    }
    // The header is read as it arrives, without waiting for a whole buffer: the lesson's
    // first picture comes as soon as its bytes do (a buffering wait follows if playback
    // then catches up with the download).
    return waitReadable();
}

int LessonInput::waitReadable()
{
    Downloader *d = m_downloader;
    QElapsedTimer sinceReport;
    for (;;) {
        const quint64 seen = d->news();
        if (d->bytesPresent() > m_readPosition || d->bytesPresent() >= m_expectedLength || cancelled()
            || seekCutsReads())
            break;
        if (d->errorCode() != 0)
            throw EX(d->errorCode(), d->errorDetail());
        if (!sinceReport.isValid() || sinceReport.elapsed() >= kOpenReportMs) {
            const qint64 wanted = qMax<qint64>(1, m_readPosition + 1);
            m_listener->inputLoading(double(d->bytesPresent()) / double(wanted), d->errorText());
            sinceReport.start();
        }
        d->waitNews(seen, kOpenPollMs);
    }
    // Once the lesson has started (its loading view closed), a wait that showed the view
    // closes it again; while it opens, the start closes it.
    if (m_demuxing && sinceReport.isValid())
        m_listener->inputLoading(1.0, QString());
    if (cancelled())
        return AVERROR_EOF;
    if (seekCutsReads())
        return AVERROR(EAGAIN);
    return kReadOn;
}

void LessonInput::rethrowError()
{
    if (m_error) {
        const EX e = *m_error;
        m_error.reset();
        throw e;
    }
}
