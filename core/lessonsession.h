#pragma once
#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

#include <memory>

#include <functional>

#include "core/companion.h"
#include "core/lessonfile.h"
#include "core/playrequest.h"
#include "core/watchlog.h"

class Config;
class Outbox;
class QTimer;
struct LessonItem;

// A lesson's life between a click and the server: the job id of every play, the resume
// position (read before the play, written after it), the watch log and the watch record
// handed to the outbox. It lives on the user-interface thread, which owns the database;
// the engine's signals reach it there as queued calls.
class LessonSession : public QObject
{
    Q_OBJECT
public:
    LessonSession(const Config *config, Outbox *outbox, QObject *parent = nullptr);

    void setEngine(LessonEngine *engine) { m_engine = engine; }
    // The course lessons are played from: its lid (the watch records' course) and the
    // course part of lesson URLs.
    void setCourse(const QByteArray &lid, const QString &downloadBase);
    // The rest of the open course's key: the lesson to continue names its course by both.
    void setCourseCid(const QByteArray &cid) { m_cid = cid; }

    // Now, for the smart rewind and the time a lesson was left; tests move it by hand.
    using Clock = std::function<QDateTime()>;
    void setClock(Clock clock) { m_clock = std::move(clock); }
    QDateTime now() const { return m_clock ? m_clock() : QDateTime::currentDateTimeUtc(); }

    // Hands the lesson to the engine and returns the job id (0 without an engine).
    quint64 play(const std::shared_ptr<LessonItem> &lesson);
    // The same, always from the stored position ("continue" on the courses page), whatever
    // "continue where I left" says.
    quint64 playFromStored(const std::shared_ptr<LessonItem> &lesson);
    // The second a lesson starts at when resumed from its stored position: less the smart
    // rewind when it was left long ago; unchanged when the position lies in the lesson's last
    // seconds, which start it from the beginning again.
    int resumeSecond(const LessonItem &lesson) const;
    // What was heard of the playing lesson since it started (empty when none plays).
    Coverage heardNow() const { return m_heard.heard(); }

    // The engine quits without reporting stops: the lesson still playing gets its stop
    // steps now; jobs that never started are forgotten.
    void abandonJobs();

    // While a lesson plays, its resume position and the watch record of what was heard so
    // far are saved this often, in one short transaction, so that a kill or a power cut loses
    // at most this much. The record is kept as a row of the outbox that each save replaces and
    // the stop turns into the record sent; after a crash the next start sends it like any other
    // row, so a stretch reaches the server once. A save that would change nothing writes nothing
    // (a paused lesson costs no writes).
    static constexpr int kCheckpointMs = 5000;
    // Bounds of the interval a configs row "psave" may set instead (tests of the whole program).
    static constexpr int kMinCheckpointMs = 500;
    static constexpr int kMaxCheckpointMs = 60000;
    void setCheckpointInterval(int ms);
    int checkpointInterval() const;
    // Saves now, as the timer does; true when something was written.
    bool checkpoint();

    // The lesson of a running job, or none once it stopped.
    std::shared_ptr<LessonItem> lesson(quint64 job) const;
    // Jobs handed to the engine that have not reported their stop yet.
    int activeJobs() const { return m_jobs.size(); }
    const WatchLog &watchLog() const { return m_watch; }

    // Stored resume second of a lesson (0 when none).
    static int resumePosition(const QByteArray &mid);
    static void storeResumePosition(const QByteArray &mid, int second);

public slots:
    // What the engine reports, by job id.
    void engineStarting(quint64 job);
    void engineStarted(quint64 job, int width, int height);
    void enginePlaying(int second, bool jumped);
    void engineStopped(quint64 job);

signals:
    void starting(const std::shared_ptr<LessonItem> &lesson);
    void started(const std::shared_ptr<LessonItem> &lesson, int width, int height);
    // After the bookkeeping: the position is stored and the record queued.
    void stopped(const std::shared_ptr<LessonItem> &lesson);
    // The stored coverage of a lesson grew (a save or the stop merged what was heard).
    void coverageChanged(const QByteArray &mid);

private:
    struct Job
    {
        std::shared_ptr<LessonItem> lesson;
        // The course the lesson was played in: it may stop after the window left for
        // another course, and its watching still belongs to its own.
        QByteArray lid;
        QByteArray cid;
        // What the last save wrote: the outbox row holding the record so far (-1 for none),
        // and the values, so that a save with nothing new writes nothing.
        qint64 upload = -1;
        int savedPosition = -1;
        QByteArray savedRecord;
    };

    const Config *m_config;
    Outbox *m_outbox;
    LessonEngine *m_engine = nullptr;
    QByteArray m_lid;
    QByteArray m_cid;
    QString m_downloadBase;
    Clock m_clock;
    HeardLog m_heard;
    quint64 startPlay(const std::shared_ptr<LessonItem> &lesson, bool fromStored);
    // Merges what was heard into the stored coverage and notes when; inside the caller's
    // transaction.
    void saveHeard(const QByteArray &mid);

    quint64 m_lastJob = 0;
    quint64 m_startedJob = 0; // the job that reported Starting last
    QHash<quint64, Job> m_jobs;
    WatchLog m_watch;
    QTimer *m_checkpoint;
};
