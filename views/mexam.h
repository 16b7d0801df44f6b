#pragma once
#include <QDir>
#include <QList>
#include <QScrollArea>

#include <memory>

class BLoad;
class ExamClock;
class ExamHost;
class ExamRun;
class QLabel;
class WQuestion;
struct ExamItem;

// The exam page of the main area: a white scrolling page with the exam's head (title and
// feature line), its questions (shown while an attempt runs), "Start Exam" and "End Exam", four
// message lines and the countdown laid over the page. What an attempt does is ExamRun's.
class MExam : public QScrollArea
{
    Q_OBJECT
public:
    explicit MExam(QWidget *parent = nullptr);

    // The course's data folder; pictures of exams opened later come from there.
    void setDataFolder(const QString &folder);
    // Shows an exam. The exam already shown only loses its selections; another one is built anew.
    void openExam(const std::shared_ptr<ExamItem> &exam);

    // The window that asks the server and takes the results; none leaves online exams unable to start.
    void setHost(ExamHost *host) { m_host = host; }
    // Where "now" and the countdown ticks come from (the wall clock unless a test says otherwise).
    void setClock(const ExamClock *clock);

    std::shared_ptr<ExamItem> exam() const { return m_exam; }
    ExamRun *run() const { return m_run; }
    QLabel *timerLabel() const { return m_timer; }
    const QList<WQuestion *> &questions() const { return m_questions; }
    QWidget *headBox() const { return m_head; }
    QLabel *titleLabel() const { return m_title; }
    QLabel *featureLabel() const { return m_feature; } // none when no feature applies
    QWidget *questionsBox() const { return m_questionsBox; }
    BLoad *startButton() const { return m_start; }
    BLoad *endButton() const { return m_end; }
    QLabel *connectionLine() const { return m_connection; }
    QLabel *timeOverLine() const { return m_timeOver; }
    QLabel *resultLine() const { return m_result; }
    QLabel *retakeLine() const { return m_retake; }

protected:
    void resizeEvent(QResizeEvent *e) override;
    // The page keeps its clicks and wheel turns: passed on, they would drag the window or
    // change the volume.
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void wheelEvent(QWheelEvent *e) override;

private:
    void build();
    void clearSelections();
    void sync();
    QVector<int> answers() const;

    QDir m_folder;
    std::shared_ptr<ExamItem> m_exam;
    ExamHost *m_host = nullptr;
    const ExamClock *m_clock;
    QLabel *m_timer;
    QList<WQuestion *> m_questions;
    // The page content and what lives in it, all dropped together when another exam opens.
    ExamRun *m_run = nullptr;
    QWidget *m_head = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_feature = nullptr;
    QWidget *m_questionsBox = nullptr;
    BLoad *m_start = nullptr;
    BLoad *m_end = nullptr;
    QLabel *m_connection = nullptr;
    QLabel *m_timeOver = nullptr;
    QLabel *m_result = nullptr;
    QLabel *m_retake = nullptr;
};
