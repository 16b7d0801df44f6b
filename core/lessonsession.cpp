#include "core/lessonsession.h"

#include <QDir>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTimer>
#include <QVariant>

#include "core/config.h"
#include "core/course.h"
#include "core/database.h"
#include "core/logging.h"
#include "core/requests.h"

LessonSession::LessonSession(const Config *config, Outbox *outbox, QObject *parent)
    : QObject(parent)
    , m_config(config)
    , m_outbox(outbox)
    , m_checkpoint(new QTimer(this))
{
    m_checkpoint->setInterval(kCheckpointMs);
    // A seam for tests of the whole program, which cannot wait through many real intervals:
    // a configs row "psave" holds another interval in milliseconds. No settings page shows it.
    bool set = false;
    const int stored = readConfigValue(QStringLiteral("psave")).toInt(&set);
    if (set && stored >= kMinCheckpointMs && stored <= kMaxCheckpointMs)
        m_checkpoint->setInterval(stored);
    connect(m_checkpoint, &QTimer::timeout, this, &LessonSession::checkpoint);
}

void LessonSession::setCheckpointInterval(int ms)
{
    m_checkpoint->setInterval(ms);
}

int LessonSession::checkpointInterval() const
{
    return m_checkpoint->interval();
}

namespace {

// One transaction for the writes of a save or a stop: either all of them reach the file or,
// after a crash, none. Commits only the transaction it began (none when one was open).
class Transaction
{
public:
    Transaction()
        : m_db(QSqlDatabase::database(QSqlDatabase::defaultConnection, false))
        , m_open(m_db.isOpen() && m_db.transaction())
    {
    }
    ~Transaction()
    {
        if (m_open)
            m_db.commit();
    }
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

private:
    QSqlDatabase m_db;
    bool m_open;
};

} // namespace

bool LessonSession::checkpoint()
{
    const auto it = m_jobs.find(m_startedJob);
    if (it == m_jobs.end() || !m_watch.reported())
        return false;
    Job &job = it.value();
    const int position = m_watch.position();
    const QByteArray record = m_outbox ? m_watch.snapshot(job.lesson->id) : QByteArray();
    if (position == job.savedPosition && record == job.savedRecord)
        return false;
    {
        Transaction transaction;
        storeResumePosition(job.lesson->id, position);
        if (position != job.savedPosition)
            saveHeard(job.lesson->id);
        if (record != job.savedRecord) {
            if (record.isEmpty()) {
                m_outbox->dropPending(job.upload);
                job.upload = -1;
            } else {
                job.upload = m_outbox->storePending(job.upload, job.lid, Frame::WatchRecord, record);
            }
        }
    }
    job.savedPosition = position;
    job.savedRecord = record;
    return true;
}

void LessonSession::setCourse(const QByteArray &lid, const QString &downloadBase)
{
    m_lid = lid;
    m_downloadBase = downloadBase;
}

int LessonSession::resumePosition(const QByteArray &mid)
{
    QSqlQuery q;
    q.prepare(QStringLiteral("SELECT num FROM metas WHERE id=? AND key=0"));
    q.addBindValue(mid);
    if (q.exec() && q.next())
        return q.value(0).toInt();
    return 0;
}

void LessonSession::storeResumePosition(const QByteArray &mid, int second)
{
    // Rows are kept under real lesson ids only; anything else would never be read again.
    if (mid.size() != kItemIdBytes)
        return;
    QSqlQuery q;
    q.prepare(QStringLiteral("REPLACE INTO metas (id, key, num) VALUES (?, 0, ?)"));
    q.addBindValue(mid);
    q.addBindValue(second);
    q.exec();
}

void LessonSession::saveHeard(const QByteArray &mid)
{
    // Each save merges everything heard since the start: merging is idempotent, so a stretch
    // saved twice still counts once.
    if (companion::mergeCoverage(mid, m_heard.heard()))
        emit coverageChanged(mid);
    companion::storeLeftAt(mid, now());
}

int LessonSession::resumeSecond(const LessonItem &lesson) const
{
    const int stored = resumePosition(lesson.id);
    if (stored <= 0 || !companion::enabled(companion::kRewindSetting))
        return stored;
    // The engine starts from the beginning when the position lies in the last half minute;
    // going back must not turn that into a resume.
    constexpr int kTailSeconds = 30;
    if (lesson.seconds > 0 && lesson.seconds - stored <= kTailSeconds)
        return stored;
    const QDateTime left = companion::leftAt(lesson.id);
    return left.isValid() ? rewoundPosition(stored, left.secsTo(now())) : stored;
}

quint64 LessonSession::play(const std::shared_ptr<LessonItem> &lesson)
{
    return startPlay(lesson, false);
}

quint64 LessonSession::playFromStored(const std::shared_ptr<LessonItem> &lesson)
{
    return startPlay(lesson, true);
}

quint64 LessonSession::startPlay(const std::shared_ptr<LessonItem> &lesson, bool fromStored)
{
    if (!m_engine || !lesson)
        return 0;
    const LessonFile file = lessonFile(*lesson, m_config->vlow.load());
    PlayRequest request;
    request.job = ++m_lastJob;
    request.path = file.path;
    request.urlPath = file.urlPath(m_downloadBase);
    request.size = file.size;
    request.resume = fromStored || m_config->pcont.load() ? resumeSecond(*lesson) : 0;
    Job job;
    job.lesson = lesson;
    job.lid = m_lid;
    job.cid = m_cid;
    m_jobs.insert(request.job, job);
    qCInfo(lcSession, "lesson %s opened as job %llu%s, from %d s", lesson->id.toHex().constData(), request.job,
        file.low ? " (low variant)" : "", request.resume);
    m_engine->play(request);
    return request.job;
}

std::shared_ptr<LessonItem> LessonSession::lesson(quint64 job) const
{
    return m_jobs.value(job).lesson;
}

void LessonSession::abandonJobs()
{
    if (m_jobs.contains(m_startedJob))
        engineStopped(m_startedJob);
    m_jobs.clear();
    m_checkpoint->stop();
}

void LessonSession::engineStarting(quint64 job)
{
    m_startedJob = job;
    m_heard.reset();
    if (const auto l = lesson(job))
        emit starting(l);
}

void LessonSession::engineStarted(quint64 job, int width, int height)
{
    if (const auto l = lesson(job)) {
        if (job == m_startedJob) {
            m_checkpoint->start();
            companion::storeContinue(m_jobs.value(job).lid, m_jobs.value(job).cid, l->id);
        }
        emit started(l, width, height);
    }
}

void LessonSession::enginePlaying(int second, bool jumped)
{
    m_watch.played(second, jumped);
    m_heard.played(second, jumped);
}

void LessonSession::engineStopped(quint64 job)
{
    const Job finished = m_jobs.take(job);
    if (!finished.lesson)
        return;
    if (job == m_startedJob)
        m_checkpoint->stop();
    {
        Transaction transaction;
        // A lesson that never played a second (it failed while opening, offline say) keeps
        // the position saved before instead of losing it to 0.
        if (m_watch.reported()) {
            storeResumePosition(finished.lesson->id, m_watch.position());
            saveHeard(finished.lesson->id);
        }
        if (m_watch.reported())
            qCInfo(lcSession, "lesson %s stopped (job %llu) at %d s", finished.lesson->id.toHex().constData(), job,
                m_watch.position());
        else
            qCInfo(lcSession, "lesson %s stopped (job %llu) before it played", finished.lesson->id.toHex().constData(), job);
        m_heard.reset();
        const QByteArray record = m_watch.finish(finished.lesson->id);
        // The row the saves kept becomes the record sent, so it exists and goes out once.
        if (m_outbox && !record.isEmpty())
            m_outbox->queueUpload(finished.lid, Frame::WatchRecord, record, finished.upload);
        else if (m_outbox)
            m_outbox->dropPending(finished.upload);
    }
    emit stopped(finished.lesson);
}
