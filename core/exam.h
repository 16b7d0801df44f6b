#pragma once
// The rules of an exam attempt that need no widgets: countdown texts, the feature line of the
// page's head, scoring, the result record and the retake row in metas. Everything here runs on the user-interface thread.
#include <QByteArray>
#include <QJsonArray>
#include <QObject>
#include <QString>
#include <QVector>

#include <functional>
#include <memory>

struct ExamItem;
class QJsonValue;
class QTimer;

// One-second ticks for the attempt and retake countdowns. The program uses TimerTicks; tests
// hand in ticks they fire themselves, so no test waits through real seconds.
class TickSource : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;

signals:
    void tick();
};

// A repeating very coarse timer of one second.
class TimerTicks : public TickSource
{
    Q_OBJECT
public:
    explicit TimerTicks(QObject *parent = nullptr);
    void start() override;
    void stop() override;
    bool isActive() const override;

private:
    QTimer *m_timer;
};

// Where exams take "now" and their ticks from.
class ExamClock
{
public:
    virtual ~ExamClock() = default;
    // Whole seconds since 1970-01-01 UTC.
    virtual qint64 now() const;
    // A new, stopped tick source owned by parent.
    virtual TickSource *makeTicks(QObject *parent) const;
    // The wall clock and real timers.
    static const ExamClock *system();
};

// What an exam asks of the main window: the server's permission and the upload of a result.
class ExamHost
{
public:
    virtual ~ExamHost() = default;
    // Kind 50 request; done(network error, "x-wait" seconds) on the user-interface thread.
    virtual void requestExamCheck(const QByteArray &examId, std::function<void(int error, int wait)> done) = 0;
    // Queues the record in the outbox and, when the exam is now passed, lists it as passed.
    virtual void recordExamResult(const std::shared_ptr<ExamItem> &exam, const QByteArray &record) = 0;
};

namespace Exam {

// Question ids travel as exactly this many bytes in a result record.
constexpr int kQuestionIdBytes = 12;
// The correct count travels as one unsigned byte.
constexpr int kMaxCorrect = 255;

// "hh:mm:ss" of a number of seconds; from 24 hours on the hours count on ("25:00:00").
QString countdownText(qint64 seconds);

// "%1 minutes" up to 60, "%1 hours" up to a day, "%1 days" beyond (integer divisions).
QString retakeWaitText(int minutes);

// The head's feature label: passed, prerequisite, mark, time and retake wait, each a span with
// its icon character, joined by five spaces. Empty when none applies.
QString featureLine(const ExamItem &exam);

// The 12 id bytes of a question, or empty when its "_id" is not 24 hexadecimal digits.
QByteArray questionId(const QJsonValue &question);
QVector<QByteArray> questionIds(const QJsonArray &questions);

// Questions whose chosen option is option 0 (chosen: option index per question, -1 none).
int correctCount(const QVector<int> &chosen);
// correct × 100 / count rounded half away from zero; an exam without questions scores 100.
int percent(int correct, int count);

// Exam id, the correct count (capped at 255), then for every answered question in order its
// 12 id bytes and the chosen option's index. Questions without a 12-byte id or with an option
// index beyond one byte are left out: the record could not name them.
QByteArray resultRecord(const QByteArray &examId, int correct, const QVector<QByteArray> &ids,
                        const QVector<int> &chosen);

// The last counted failed attempt (seconds since 1970), 0 when there is no row.
qint64 lastFailure(const QByteArray &examId);
bool storeFailure(const QByteArray &examId, qint64 when);

// Seconds before a retake is allowed: wait minutes after the last failure, from now.
qint64 retakeRemaining(int waitMinutes, qint64 last, qint64 now);

} // namespace Exam
