#pragma once
// One opened exam: whether an attempt may start (retake wait, the server's permission), the
// attempt countdown, its end by click or time-out, the score, the result lines, the retake row
// and the report to the window. It decides what the exam page shows; the page only mirrors
// view() and hands in the chosen options. User-interface thread only.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVector>

#include <functional>
#include <memory>

class ExamClock;
class ExamHost;
class TickSource;
struct ExamItem;

class ExamRun : public QObject
{
    Q_OBJECT
public:
    // What the page shows.
    struct View
    {
        bool start = false;          // "Start Exam"
        bool busy = false;           // "Start Exam" waits for the server (spinner on)
        bool end = false;            // "End Exam"
        bool questions = false;      // the questions box
        bool answersGreen = false;   // the correct options are coloured (after a pass)
        bool timer = false;          // the countdown label over the page
        QString timerText;
        bool connectionFailed = false; // the line "could not connect to the server"
        bool timeOver = false;         // the line "the exam time is over"
        bool result = false;
        QString resultText;
        bool retake = false;         // the retake countdown line
        QString retakeText;
    };

    // clock and host must outlive the run; host may be null (online exams then cannot start).
    ExamRun(std::shared_ptr<ExamItem> exam, ExamHost *host, const ExamClock *clock, QObject *parent = nullptr);
    ~ExamRun() override;

    // Chosen option index per question (-1 for none), in question order; read when an attempt ends.
    void setAnswers(std::function<QVector<int>()> answers) { m_answers = std::move(answers); }
    // Whether the page is on screen: a permission that arrives while it is not begins nothing.
    void setOnScreen(std::function<bool()> onScreen) { m_onScreen = std::move(onScreen); }

    // A new exam was opened: "Start Exam", or the retake countdown while the wait lasts.
    void open();
    // "Start Exam": an attempt at once, or first the server's permission for an online exam.
    void start();
    // "End Exam", by click or when the time is over: score, show, store and report.
    void end();

    const View &view() const { return m_view; }
    const std::shared_ptr<ExamItem> &exam() const { return m_exam; }
    bool running() const;
    qint64 attemptLeft() const { return m_attemptLeft; }
    qint64 retakeLeft() const { return m_retakeLeft; }
    TickSource *attemptTicks() const { return m_attemptTicks; }
    TickSource *retakeTicks() const { return m_retakeTicks; }

signals:
    // view() changed.
    void changed();
    // An attempt begins: every selection is cleared.
    void attemptBegun();
    // An attempt ended with this record reported to the host (empty when nothing was reported).
    void ended(bool passed, const QByteArray &reported);

private:
    void permissionAnswer(int error, int wait);
    void beginAttempt();
    void startRetake(qint64 seconds);
    void attemptTick();
    void retakeTick();
    int waitMinutes() const;

    std::shared_ptr<ExamItem> m_exam;
    ExamHost *m_host;
    const ExamClock *m_clock;
    TickSource *m_attemptTicks; // owned (child)
    TickSource *m_retakeTicks;  // owned (child)
    QVector<QByteArray> m_ids;  // 12-byte question ids, empty where the document's id is unusable
    std::function<QVector<int>()> m_answers;
    qint64 m_attemptLeft = 0;
    qint64 m_retakeLeft = 0;
    std::function<bool()> m_onScreen;
    View m_view;
};
