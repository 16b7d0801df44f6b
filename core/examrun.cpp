#include "core/examrun.h"

#include <QCoreApplication>
#include <QPointer>

#include "core/exam.h"
#include "core/course.h"

namespace {

// Every message line of the page starts with this mark.
const QString kLineMark = QStringLiteral("› ");

QString examText(const char *key)
{
    return QCoreApplication::translate("MExam", key);
}

} // namespace

ExamRun::ExamRun(std::shared_ptr<ExamItem> exam, ExamHost *host, const ExamClock *clock, QObject *parent)
    : QObject(parent)
    , m_exam(std::move(exam))
    , m_host(host)
    , m_clock(clock)
    , m_attemptTicks(clock->makeTicks(this))
    , m_retakeTicks(clock->makeTicks(this))
    , m_ids(Exam::questionIds(m_exam->questions))
{
    connect(m_attemptTicks, &TickSource::tick, this, &ExamRun::attemptTick);
    connect(m_retakeTicks, &TickSource::tick, this, &ExamRun::retakeTick);
}

ExamRun::~ExamRun()
{
    // The window never drops a running attempt; should it happen anyway, the flag must not
    // keep refusing every click for the rest of the session.
    m_exam->running = false;
}

bool ExamRun::running() const
{
    return m_exam->running;
}

int ExamRun::waitMinutes() const
{
    return std::max(m_exam->wait, 0);
}

void ExamRun::open()
{
    const qint64 remaining = Exam::retakeRemaining(waitMinutes(), Exam::lastFailure(m_exam->id), m_clock->now());
    if (remaining < 1)
        m_view.start = true;
    else
        startRetake(remaining);
    emit changed();
}

void ExamRun::start()
{
    if (!m_view.start || m_view.busy || running() || m_exam->unusable)
        return;
    if (m_exam->passed || !m_exam->online) {
        beginAttempt();
        emit changed();
        return;
    }
    m_view.busy = true;
    m_view.connectionFailed = false;
    emit changed();
    if (!m_host) {
        permissionAnswer(-1, 0);
        return;
    }
    QPointer<ExamRun> self(this);
    m_host->requestExamCheck(m_exam->id, [self](int error, int wait) {
        if (self) // the page content (and this run) may be gone by the time the server answers
            self->permissionAnswer(error, wait);
    });
}

void ExamRun::permissionAnswer(int error, int wait)
{
    m_view.busy = false;
    if (error != 0) {
        m_view.connectionFailed = true;
    } else if (wait > 0) {
        // Stored so that opening the exam later yields the same remaining time.
        Exam::storeFailure(m_exam->id, m_clock->now() - (qint64(waitMinutes()) * 60 - wait));
        startRetake(wait);
    } else if (!m_onScreen || m_onScreen()) {
        // A negative wait is no wait, as a missing or unreadable one is.
        beginAttempt();
    }
    // Not shown any more (the user went on to a lesson meanwhile): no attempt runs behind the
    // user's back, where it would lock every other item; "Start Exam" stays.
    emit changed();
}

void ExamRun::beginAttempt()
{
    emit attemptBegun();
    m_exam->running = true;
    m_view.questions = true;
    m_view.answersGreen = false;
    m_view.result = false;
    m_view.timeOver = false;
    m_view.end = true;
    m_view.start = false;
    // A negative limit would never count down to its end: it means no limit, like 0.
    if (m_exam->minutes <= 0)
        return;
    m_attemptLeft = qint64(m_exam->minutes) * 60;
    m_view.timerText = Exam::countdownText(m_attemptLeft);
    m_view.timer = true;
    m_attemptTicks->start();
}

void ExamRun::attemptTick()
{
    if (!running()) {
        m_attemptTicks->stop();
        return;
    }
    m_view.timerText = Exam::countdownText(m_attemptLeft);
    --m_attemptLeft;
    if (m_attemptLeft < 0) {
        m_view.timeOver = true;
        end(); // exactly as a click on "End Exam"
        return;
    }
    emit changed();
}

void ExamRun::end()
{
    if (!running())
        return;
    m_exam->running = false;
    m_attemptTicks->stop();
    m_view.timer = false;
    m_view.questions = false;
    m_view.result = true;
    m_view.end = false;

    const int count = m_exam->count;
    QVector<int> chosen = m_answers ? m_answers() : QVector<int>();
    chosen.resize(count);
    if (!m_answers)
        chosen.fill(-1);
    const int correct = Exam::correctCount(chosen);
    const bool failed = Exam::percent(correct, count) < m_exam->mark;
    const bool passedBefore = m_exam->passed;

    if (failed) {
        m_view.resultText = QStringLiteral("<div style='color:#B05'>")
                            + kLineMark + examText("%1 of %2 questions answered correctly; the minimum score was not reached.")
                                  .arg(correct)
                                  .arg(count)
                            + QStringLiteral("</div>");
        if (!passedBefore && waitMinutes() != 0) {
            const qint64 now = m_clock->now();
            Exam::storeFailure(m_exam->id, now);
            startRetake(qint64(waitMinutes()) * 60);
        } else {
            m_view.start = true;
        }
    } else {
        m_view.resultText = QStringLiteral("<div style='color:#098'>")
                            + kLineMark + examText("%1 of %2 questions answered correctly; the minimum score was reached.")
                                  .arg(correct)
                                  .arg(count)
                            + QStringLiteral("</div>");
        m_view.answersGreen = true;
        m_view.questions = true;
    }

    QByteArray record;
    if (!passedBefore && (!failed || m_exam->online)) {
        m_exam->passed = !failed;
        record = Exam::resultRecord(m_exam->id, correct, m_ids, chosen);
        if (m_host)
            m_host->recordExamResult(m_exam, record);
    }
    emit changed();
    emit ended(!failed, record);
}

void ExamRun::startRetake(qint64 seconds)
{
    m_view.start = false;
    m_view.retakeText = kLineMark + examText("Retake this exam after: %1").arg(Exam::countdownText(seconds));
    m_view.retake = true;
    m_retakeLeft = seconds;
    m_retakeTicks->start();
}

void ExamRun::retakeTick()
{
    m_view.retakeText = kLineMark + examText("Retake this exam after: %1").arg(Exam::countdownText(m_retakeLeft));
    --m_retakeLeft;
    if (m_retakeLeft <= 0) {
        m_retakeTicks->stop();
        m_view.result = false;
        m_view.timeOver = false;
        m_view.retake = false;
        m_view.start = true;
    }
    emit changed();
}
