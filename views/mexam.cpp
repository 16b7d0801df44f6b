/*
 * Shows one exam as a scrolling page and leaves its course to ExamRun. openExam() builds the
 * widgets for a new exam, then creates a run as a child of that page and wires the two together:
 * the buttons drive the run, the run asks back for the chosen answers, and its changed signal
 * leads to sync(), which copies the run's view state onto the widgets. The countdown label belongs
 * to the scroll area rather than to the page, so it stays in place while the page scrolls and
 * outlives a change of exam.
 */
#include "views/mexam.h"

#include "core/richtext.h"

#include <QFrame>
#include <QJsonArray>
#include <QLabel>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QScroller>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "core/exam.h"
#include "core/examrun.h"
#include "core/course.h"
#include "views/bload.h"
#include "views/overlay.h"
#include "views/wquestion.h"

namespace {

// The countdown sits in the page's bottom-left corner.
constexpr int kTimerX = 18;
// Measured from the page's foot up to the countdown's top edge, not its lower one: with a height
// of 34 there are 14 pixels left beneath it.
constexpr int kTimerBottom = 48;
constexpr int kTimerHeight = 34;
constexpr int kContentMargin = 20;
// While the countdown shows, the content ends this far above the page's foot, so "End Exam"
// (the last line of an attempt) scrolls clear of the countdown instead of under it.
constexpr int kTimerClearance = kTimerBottom + 8;

const QString kPageSheet = QStringLiteral("QScrollArea {background: #FFF}QScrollBar::handle {background: #61D}");
const QString kContentSheet = QStringLiteral(
    "QLabel {color: #333; font-size: 15px;}"
    "QRadioButton {color: #555; font-size: 13px;}"
    "QRadioButton::indicator::unchecked {border: 2px solid #AAA}"
    "QRadioButton::indicator::checked {border: 2px solid #AAA}"
    "QGroupBox {border: 0}"
    "BLoad {background: #409; border-radius: 5px}"
    "BLoad QLabel {color: #FFF; font-weight: bold}"
    "#question {border-top: 1px dotted #666}"
    "#image {border: 1px solid #999}"
    "#feature {color: #555; font-weight: bold; padding-top: 10px; font-size: 14px;}"
    "#result {font-size: 14px; font-weight: bold}"
    "#error {color: #B05; font-size: 14px; font-weight: bold}"
    "#head {background: #EEE; border-radius: 3px}");
const QString kTimerSheet = QStringLiteral(
    "background: rgba(0,0,0,0.4); color: #FFF; font-size: 15px; font-weight: bold; border-radius: 3px");
// After a pass the correct option of every question turns green.
const QString kAnswersGreenSheet = QStringLiteral("#answer {color: #098}");

// The line starts hidden; sync() shows it when the run's state calls for it.
QLabel *line(const QString &objectName, const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(objectName);
    label->setWordWrap(true);
    label->hide();
    return label;
}

} // namespace

MExam::MExam(QWidget *parent)
    : QScrollArea(parent)
    , m_clock(ExamClock::system())
{
    setStyleSheet(kPageSheet);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setWidgetResizable(true);
    setLayoutDirection(Qt::RightToLeft);
    QScroller::grabGesture(viewport(), QScroller::LeftMouseButtonGesture);

    m_timer = new QLabel(QStringLiteral("00:00:00"), this);
    m_timer->setObjectName(QStringLiteral("timer"));
    m_timer->setStyleSheet(kTimerSheet);
    m_timer->setFixedHeight(kTimerHeight);
    m_timer->setContentsMargins(15, 0, 15, 0);
    m_timer->hide();
}

void MExam::setDataFolder(const QString &folder)
{
    // The folder is handed to the questions while they are built, so it has to be set before
    // openExam(); a page that already exists keeps the old one.
    m_folder = QDir(folder);
}

void MExam::setClock(const ExamClock *clock)
{
    // Null brings back the system clock. The pointer is passed on when openExam() creates a run,
    // so a change made later does not go through here to a run that already exists.
    m_clock = clock ? clock : ExamClock::system();
}

void MExam::openExam(const std::shared_ptr<ExamItem> &exam)
{
    if (!exam)
        return;
    // Compared by pointer: the same item keeps its page and its run and just loses its selections,
    // while an equal exam in another object is built anew.
    if (exam == m_exam) {
        clearSelections();
        show();
        return;
    }
    m_timer->hide();
    // takeWidget() hands ownership back to the caller, so the old page has to be deleted here. Its
    // run is a child of that page and goes with it.
    if (QWidget *previous = takeWidget()) {
        // Its countdowns must not tick into the new page before the event loop deletes it.
        if (m_run) {
            disconnect(m_run, nullptr, this, nullptr);
            m_run->attemptTicks()->stop();
            m_run->retakeTicks()->stop();
        }
        previous->deleteLater();
    }
    m_exam = exam;
    build();
    show();

    // Needs the finished page: build() has just replaced the start and end buttons connected
    // below, and widget() becomes the run's parent.
    m_run = new ExamRun(m_exam, m_host, m_clock, widget());
    m_run->setAnswers([this] { return answers(); });
    // isHidden() reports this view's own hidden state, so it stays false when just a parent is out
    // of sight. The show() above has already cleared it before the run opens.
    m_run->setOnScreen([this] { return !isHidden(); });
    connect(m_run, &ExamRun::changed, this, &MExam::sync);
    connect(m_run, &ExamRun::attemptBegun, this, &MExam::clearSelections);
    connect(m_start, &BLoad::Clicked, m_run, &ExamRun::start);
    connect(m_end, &BLoad::Clicked, m_run, &ExamRun::end);
    // Comes last, so that a change the run reports while opening already finds sync() connected
    // and the callbacks set.
    m_run->open();
}

void MExam::build()
{
    auto *content = new QWidget;
    content->setStyleSheet(kContentSheet);
    auto *layout = new QVBoxLayout(content);
    // The head box starts below the floating header bar, which would otherwise fade in over
    // the exam's title with every movement of the mouse.
    layout->setContentsMargins(kContentMargin, kHeaderClearance, kContentMargin, kContentMargin);
    layout->setSpacing(5);

    auto *head = new QFrame(content);
    head->setObjectName(QStringLiteral("head"));
    auto *headLayout = new QVBoxLayout(head);
    headLayout->setContentsMargins(20, 20, 20, 20);
    headLayout->setSpacing(0);
    // The label reads rich text, so the name is escaped first; a name such as "a<b" then shows as
    // written instead of being parsed as a tag.
    m_title = new QLabel(QStringLiteral("<div style='font-size: 18px; font-weight: bold; text-align: center'>")
                             + directionIsolated(m_exam->name.toHtmlEscaped()) + QStringLiteral("</div>"),
                         head);
    m_title->setTextFormat(Qt::RichText);
    m_title->setWordWrap(true);
    headLayout->addWidget(m_title);
    // Reset because the previous exam's label goes away with its page, and an exam without
    // features creates no new one.
    m_feature = nullptr;
    const QString features = Exam::featureLine(*m_exam);
    if (!features.isEmpty()) {
        m_feature = new QLabel(features, head);
        m_feature->setObjectName(QStringLiteral("feature"));
        m_feature->setTextFormat(Qt::RichText);
        m_feature->setWordWrap(true);
        headLayout->addWidget(m_feature);
    }
    m_head = head;
    layout->addWidget(head);

    m_questionsBox = new QWidget(content);
    auto *questionsLayout = new QVBoxLayout(m_questionsBox);
    questionsLayout->setContentsMargins(0, 0, 0, 0);
    questionsLayout->setSpacing(0);
    // The old pointers belong to the page that is about to be deleted. The list is refilled in the
    // order of the exam's questions, which answers() depends on.
    m_questions.clear();
    int number = 1;
    for (const QJsonValue &q : m_exam->questions) {
        auto *question = new WQuestion(number++, jsonObject(q), m_folder, m_questionsBox);
        if (m_questions.isEmpty())
            question->setObjectName(QString()); // only the later questions get the dotted border
        m_questions.append(question);
        questionsLayout->addWidget(question);
    }
    m_questionsBox->hide();
    layout->addWidget(m_questionsBox);

    m_end = new BLoad(tr("End Exam"), content);
    m_end->hide();
    layout->addWidget(m_end);
    m_start = new BLoad(tr("Start Exam"), content);
    m_start->hide();
    layout->addWidget(m_start);
    layout->addSpacing(5);

    const QString mark = QStringLiteral("› ");
    m_connection = line(QStringLiteral("error"), mark + tr("Could not connect to the server."), content);
    layout->addWidget(m_connection);
    m_timeOver = line(QStringLiteral("error"), mark + tr("The exam time is over."), content);
    layout->addWidget(m_timeOver);
    m_result = line(QStringLiteral("result"), QString(), content);
    layout->addWidget(m_result);
    m_retake = line(QStringLiteral("error"), QString(), content);
    layout->addWidget(m_retake);
    layout->addStretch();

    // The scroll area takes ownership here. The layout has to be set on the content before this
    // call, or the content would not be sized properly.
    setWidget(content);
}

void MExam::clearSelections()
{
    for (WQuestion *question : qAsConst(m_questions))
        question->clearSelection();
}

QVector<int> MExam::answers() const
{
    QVector<int> chosen;
    chosen.reserve(m_questions.size());
    // Gives one entry per question in page order, so index 0 is the question numbered 1.
    for (const WQuestion *question : m_questions)
        chosen.append(question->chosen());
    return chosen;
}

void MExam::sync()
{
    const ExamRun::View &v = m_run->view();
    // Safe to repeat on every sync: BLoad returns early when the state is unchanged, so a turning
    // spinner is not started over.
    m_start->setBusy(v.busy);
    m_start->setVisible(v.start);
    m_end->setVisible(v.end);
    const QString answersSheet = v.answersGreen ? kAnswersGreenSheet : QString();
    // Setting a style sheet restyles the whole subtree even when the text is the same, so it is
    // set on a real change alone.
    if (m_questionsBox->styleSheet() != answersSheet)
        m_questionsBox->setStyleSheet(answersSheet);
    m_questionsBox->setVisible(v.questions);
    if (m_timer->text() != v.timerText) {
        m_timer->setText(v.timerText);
        // The countdown is in no layout, so its width has to be fitted to the new text by hand.
        m_timer->adjustSize();
    }
    m_timer->setVisible(v.timer);
    m_timer->raise();
    if (QLayout *layout = widget() ? widget()->layout() : nullptr) {
        QMargins margins = layout->contentsMargins();
        // The bottom margin goes from 20 to 56 (48 + 8) while the countdown shows, and back
        // afterwards.
        margins.setBottom(v.timer ? kTimerClearance : kContentMargin);
        if (margins != layout->contentsMargins())
            layout->setContentsMargins(margins);
    }
    m_connection->setVisible(v.connectionFailed);
    m_timeOver->setVisible(v.timeOver);
    m_result->setText(v.resultText);
    m_result->setVisible(v.result);
    m_retake->setText(v.retakeText);
    m_retake->setVisible(v.retake);
}

void MExam::resizeEvent(QResizeEvent *e)
{
    QScrollArea::resizeEvent(e);
    // A scroll area gets its viewport's size in this event. At a height of 600 the countdown's top
    // lands at 552. The x position is not mirrored by the right-to-left layout, so 18 counts from
    // the left edge.
    m_timer->move(kTimerX, e->size().height() - kTimerBottom);
}

void MExam::mousePressEvent(QMouseEvent *e)
{
    // The base class may leave the event ignored, which would pass it to the parent widget.
    // Accepting after the base call keeps a click on the exam from also acting on what lies behind
    // it; the release and double-click handlers do the same.
    QScrollArea::mousePressEvent(e);
    e->accept();
}

void MExam::mouseReleaseEvent(QMouseEvent *e)
{
    QScrollArea::mouseReleaseEvent(e);
    e->accept();
}

void MExam::mouseDoubleClickEvent(QMouseEvent *e)
{
    QScrollArea::mouseDoubleClickEvent(e);
    e->accept();
}

void MExam::wheelEvent(QWheelEvent *e)
{
    // At either end of the page the scroll bar ignores the wheel, so without the accept below
    // further turning would reach the parent.
    QScrollArea::wheelEvent(e);
    e->accept();
}
