// Exams end to end: the real window opens a course from the reference server whose lesson sits
// behind a prerequisite online exam; the permission request and the result frame reach the
// server byte for byte, the answers are chosen with the real radio buttons, and the lesson
// plays through the real engine once the exam is passed. The test functions run in order and
// share one library.
#include <QApplication>
#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include "core/config.h"
#include "core/database.h"
#include "core/errors.h"
#include "chrome/stylesheet.h"
#include "chrome/bbutton.h"
#include "chrome/wmain.h"
#include "core/exam.h"
#include "core/course.h"
#include "core/courselibrary.h"
#include "core/passedexams.h"
#include "library/scourse.h"
#include "library/wcontent.h"
#include "library/wside.h"
#include "tests/support/manualclock.h"
#include "tests/support/media.h"
#include "tests/support/refserver.h"
#include "tests/support/testenv.h"
#include "tests/support/wintest.h"
#include "views/bload.h"
#include "views/merror.h"
#include "views/mexam.h"
#include "views/wquestion.h"
#include "chrome/dialogs.h"
#include "core/requests.h"
#include "tests/support/winparts.h"
#include "window/win.h"

namespace {
constexpr int kReplyTimeoutMs = 20000;
constexpr int kPlayTimeoutMs = 30000;
constexpr int kLessonSeconds = 8;
// Kept between a control and the page's lower edge, where the main area's sidebar button floats.
constexpr int kClearOfCorner = 100;
// The scripted permission answer of the second online exam, and its retake wait in minutes.
constexpr int kScriptedWait = 90;
constexpr int kRetakeMinutes = 30;

const QByteArray kLid = QByteArray::fromHex("e8a4000000000000000000a1");
const QByteArray kCid = QByteArray::fromHex("e8a4000000000000000000c1");
const QString kPractice = QStringLiteral("e8a4000000000000000000e2"); // offline, no prerequisite
const QString kScripted = QStringLiteral("e8a4000000000000000000e3"); // online, the server answers x-wait 90
const QString kUnscripted = QStringLiteral("e8a4000000000000000000e4"); // online
const QString kGate = QStringLiteral("e8a4000000000000000000e1");     // online prerequisite
const QString kLesson = QStringLiteral("e8a4000000000000000000f1");   // behind the gate
const QString kDropped = QStringLiteral("e8a4000000000000000000e5"); // every question's id malformed
const QString kEmpty = QStringLiteral("e8a4000000000000000000e6");   // sent without questions

QString questionHex(const QString &exam, int i)
{
    return exam.left(20) + QStringLiteral("%1").arg(i, 4, 16, QLatin1Char('0'));
}

QJsonArray questions(const QString &exam, int count)
{
    QJsonArray out;
    for (int i = 0; i < count; ++i) {
        QJsonObject q{{"_id", questionHex(exam, i)},
                      {"desc", QStringLiteral("سوال <b>%1</b>").arg(i + 1)},
                      {"opts", QJsonArray{"درست", "نادرست", "شاید", "هیچ"}}};
        if (i == 0)
            q.insert(QStringLiteral("img"), QStringLiteral("q.png"));
        out.append(q);
    }
    return out;
}

QJsonObject exam(const QString &id, const QString &name, int mark, int minutes, int wait, bool preq, bool online, int count)
{
    return QJsonObject{{"type", "exm"}, {"_id", id}, {"name", name}, {"stat", 1},
                       {"exam", QJsonObject{{"mark", mark}, {"time", minutes}, {"wait", wait}, {"preq", preq ? 1 : 0}, {"online", online ? 1 : 0}}},
                       {"items", questions(id, count)}};
}

QJsonObject courseFile(qint64 lessonSize)
{
    const QJsonArray data{
        exam(kPractice, QStringLiteral("تمرین"), 50, 10, 0, false, false, 2),
        exam(kScripted, QStringLiteral("آزمون برخط"), 50, 5, kRetakeMinutes, false, true, 2),
        exam(kUnscripted, QStringLiteral("آزمون برخط دوم"), 50, 5, kRetakeMinutes, false, true, 2),
        exam(kGate, QStringLiteral("پیش نیاز"), 67, 5, kRetakeMinutes, true, true, 3),
        QJsonObject{{"type", "vid"}, {"_id", kLesson}, {"name", "درس"}, {"stat", 1}, {"time", kLessonSeconds * 1000},
                    {"size", QJsonArray{lessonSize, 0}}},
        QJsonObject{{"type", "exm"}, {"_id", kDropped}, {"name", "بی سوال"}, {"stat", 1},
                    {"exam", QJsonObject{{"mark", 50}, {"time", 5}, {"online", 1}}},
                    {"items", QJsonArray{QJsonObject{{"_id", "e8a4"}, {"desc", "q"}, {"opts", QJsonArray{"a", "b"}}},
                                         QJsonObject{{"_id", "e8a40000000000000000zz01"}, {"desc", "q"}, {"opts", QJsonArray{"a", "b"}}},
                                         QJsonObject{{"desc", "q"}, {"opts", QJsonArray{"a", "b"}}}}}},
        exam(kEmpty, QStringLiteral("خالی"), 50, 5, 0, false, false, 0),
    };
    return QJsonObject{{"lid", QString::fromLatin1(kLid.toHex())},
                       {"cid", QString::fromLatin1(kCid.toHex())},
                       {"access", QStringLiteral("0123456789abcdef0123456789abcdef")},
                       {"stamp", 7},
                       {"refresh_status", 0},
                       {"info", QJsonObject{{"name", "دوره آزمون"}}},
                       {"data", data},
                       {"exams", QJsonObject{{kScripted, QJsonObject{{"wait", kScriptedWait}}}}}};
}

QJsonArray appRequests(vltest::RefServer &server, int kind)
{
    QJsonArray out;
    for (const QJsonValue v : server.requests()) {
        const QJsonObject r = v.toObject();
        if (r.value(QStringLiteral("kind")).toInt() == kind)
            out.append(r);
    }
    return out;
}

QJsonArray resultsOf(vltest::RefServer &server, const QString &examHex)
{
    QJsonArray out;
    for (const QJsonValue v : server.uploads()) {
        const QJsonObject r = v.toObject();
        if (r.value(QStringLiteral("kind")).toInt() == 101 && r.value(QStringLiteral("exam")).toString() == examHex)
            out.append(r);
    }
    return out;
}

QVariant retakeRow(const QString &examHex)
{
    QSqlQuery q;
    q.prepare(QStringLiteral("SELECT num FROM metas WHERE id=? AND key=0"));
    q.addBindValue(QByteArray::fromHex(examHex.toLatin1()));
    return q.exec() && q.next() ? q.value(0) : QVariant();
}

using vltest::itemWidget;

int uploadRows()
{
    return vltest::uploadBodies().size();
}

bool openAndWait(Win &win)
{
    return vltest::openAndWait(win, kLid, kCid, kReplyTimeoutMs, vltest::Opened::PageUp);
}

void click(QWidget *widget)
{
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center());
}

// Scrolls the page so that the control is well inside the view, clear of the floating corner button
// (a click goes to whatever the window shows at that place, as a user's would).
void bringIntoView(MExam *page, QWidget *control)
{
    QApplication::processEvents(); // the page lays out what was just shown
    QScrollBar *bar = page->verticalScrollBar();
    const int top = control->mapTo(page->widget(), QPoint(0, 0)).y();
    const int bottom = top + control->height();
    if (bottom + kClearOfCorner - page->viewport()->height() > bar->value())
        bar->setValue(bottom + kClearOfCorner - page->viewport()->height());
    if (top - kClearOfCorner < bar->value())
        bar->setValue(top - kClearOfCorner);
    QApplication::processEvents();
}

// Chooses option index `option` of every question, by clicking its radio button (scrolled
// into view first, as a user would: a click goes to whatever the window shows there).
void answer(MExam *page, const QList<int> &options)
{
    for (int i = 0; i < options.size(); ++i) {
        QRadioButton *radio = page->questions().at(i)->option(options.at(i));
        bringIntoView(page, radio);
        click(radio);
        QVERIFY(radio->isChecked());
    }
}

// The "Exam Active." notices the window has shown so far, closed again.
int takeExamActiveNotices(Win &win)
{
    int n = 0;
    for (WMessage *m : win.findChildren<WMessage *>()) {
        if (m->isVisible() && m->label()->text() == QStringLiteral("<div>Exam Active.</div>")) {
            ++n;
            m->closeButton()->click();
        }
    }
    QApplication::processEvents();
    return n;
}

void clickEnd(MExam *page)
{
    bringIntoView(page, page->endButton());
    click(page->endButton());
}

} // namespace

class TestExamE2E : public QObject
{
    Q_OBJECT
    vltest::RefServer m_server;
    QString m_content;
    QString m_folder;

private slots:
    void initTestCase()
    {
        if (!vltest::RefServer::available())
            QSKIP("needs the test network namespace (run scripts/test.sh)");
        if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
            QSKIP("needs the PulseAudio null sink of the test session (run scripts/test.sh)");
        QCOMPARE(openDatabase(), int(DbOk));
        Config::instance()->load();
        qApp->setStyleSheet(globalStyleSheet());

        const QString media = vltest::makeMedia({QStringLiteral("exam-e2e.mp4"), kLessonSeconds, QStringLiteral("160x90"), true, 10});
        QVERIFY(!media.isEmpty());
        QFile file(media);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QImage picture(400, 200, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");

        m_content = vltest::scratchDir(QStringLiteral("content"));
        QVERIFY(vltest::RefServer::writeCourse(m_content, QStringLiteral("exams"), courseFile(bytes.size()),
                                               {{kLesson + QStringLiteral(".velt"), bytes}}, {{QStringLiteral("q.png"), png}}));
        QVERIFY2(m_server.start(m_content), qPrintable(m_server.errorString()));
        m_folder = vltest::scratchDir(QStringLiteral("library/exams"));
        QCOMPARE(int(addCourse(QString::fromLatin1(kLid.toHex()) + QLatin1Char(':') + QString::fromLatin1(kCid.toHex()), m_folder)),
                 int(AddCourseOk));
    }

    // The lesson behind the prerequisite shows error 5; "Go to Exam" opens the exam, the server
    // permits it, the right answers are clicked, and the passed exam opens the lesson at once.
    void passingThePrerequisiteOpensTheLesson()
    {
        QVERIFY(m_server.reset());
        Win win(vltest::winParts());
        QVERIFY(openAndWait(win));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_folder + QStringLiteral("/data/q.png")), kReplyTimeoutMs);
        // The lesson behind the exam shows its lock before anyone clicks it.
        QVERIFY(itemWidget(win, kLesson)->lockMark() && !itemWidget(win, kLesson)->lockMark()->isHidden());
        click(itemWidget(win, kLesson));
        MError *error = win.mainArea()->errorView();
        QVERIFY(!error->isHidden());
        QCOMPARE(error->messageLabel()->text(), MError::row(5, 0, QString()).message);
        click(error->examButton());

        MExam *page = win.mainArea()->examView();
        QVERIFY(page->isVisible());
        QCOMPARE(page->exam()->hexId(), kGate);
        QVERIFY(page->featureLabel()); // prerequisite, mark, time and wait
        QVERIFY(page->questions().first()->image());
        QVERIFY(!page->startButton()->isHidden());

        click(page->startButton());
        QVERIFY(page->startButton()->busy());
        QTRY_VERIFY_WITH_TIMEOUT(!page->questionsBox()->isHidden(), kReplyTimeoutMs);
        const QJsonArray checks = appRequests(m_server, 50);
        QCOMPARE(checks.size(), 1);
        QCOMPARE(checks.first().toObject().value(QStringLiteral("body")).toString(),
                 QStringLiteral("3201") + QString::fromLatin1(kLid.toHex()) + kGate);
        QVERIFY(page->exam()->running);

        // Two of three right: 67 %, exactly the mark.
        answer(page, {0, 0, 2});
        if (QTest::currentTestFailed())
            return;
        clickEnd(page);
        QVERIFY(page->exam()->passed);
        QVERIFY(page->resultLine()->text().contains(QStringLiteral("#098")));

        QTRY_COMPARE_WITH_TIMEOUT(resultsOf(m_server, kGate).size(), 1, kReplyTimeoutMs);
        const QJsonObject result = resultsOf(m_server, kGate).first().toObject();
        QCOMPARE(result.value(QStringLiteral("body")).toString(),
                 QStringLiteral("6501") + QString::fromLatin1(kLid.toHex()) + kGate + QStringLiteral("02") + questionHex(kGate, 0)
                     + QStringLiteral("00") + questionHex(kGate, 1) + QStringLiteral("00") + questionHex(kGate, 2) + QStringLiteral("02"));
        QCOMPARE(result.value(QStringLiteral("correct")).toInt(), 2);
        QCOMPARE(result.value(QStringLiteral("passed")).toBool(), true);
        QTRY_COMPARE(uploadRows(), 0);
        QCOMPARE(readPassedExams(kLid, kCid), QStringList{kGate});
        QVERIFY(!retakeRow(kGate).isValid());
        auto *gateItem = qobject_cast<WExam *>(itemWidget(win, kGate));
        QVERIFY(gateItem && gateItem->passedMark());
        // ... and loses it the moment the exam is passed.
        QVERIFY(itemWidget(win, kLesson)->lockMark()->isHidden());

        // The lesson opens now, without reopening the course.
        click(itemWidget(win, kLesson));
        QVERIFY(error->isHidden());
        QTRY_VERIFY_WITH_TIMEOUT(win.mainArea()->lessonLoaded(), kPlayTimeoutMs);
    }

    // While an attempt runs, leaving the course, opening another item and closing the window
    // are refused with "Exam Active.".
    void refusalsDuringAnAttempt()
    {
        Win win(vltest::winParts());
        QVERIFY(openAndWait(win));
        click(itemWidget(win, kPractice));
        MExam *page = win.mainArea()->examView();
        QCOMPARE(page->exam()->hexId(), kPractice);
        click(page->startButton());
        QVERIFY(page->exam()->running);

        click(win.side()->course()->backButton());
        QVERIFY(win.courseOpen());
        QCOMPARE(takeExamActiveNotices(win), 1);
        click(itemWidget(win, kScripted));
        QCOMPARE(win.currentItem()->hexId(), kPractice);
        QVERIFY(page->isVisible());
        QCOMPARE(takeExamActiveNotices(win), 1);
        win.close();
        QVERIFY(win.isVisible());
        QCOMPARE(takeExamActiveNotices(win), 1);

        // A notice over the page (the update check answering late) does not hide the attempt
        // for good: the next refusal brings it back as it was.
        answer(page, {1});
        win.mainArea()->showError(1);
        QVERIFY(page->isHidden());
        click(itemWidget(win, kScripted));
        QCOMPARE(takeExamActiveNotices(win), 1);
        QVERIFY(page->isVisible());
        QVERIFY(win.mainArea()->errorView()->isHidden());
        QCOMPARE(page->questions().first()->chosen(), 1);

        // Nothing chosen: failed, and an offline exam's failure is not reported; no wait.
        clickEnd(page);
        QVERIFY(!page->startButton()->isHidden());
        click(win.side()->course()->backButton());
        QVERIFY(!win.courseOpen());
        QCOMPARE(takeExamActiveNotices(win), 0);
        QVERIFY(resultsOf(m_server, kPractice).isEmpty());
    }

    // The server answers "x-wait" 90: no attempt, the retake row makes the same wait survive a
    // reopening, and "Start Exam" returns after 90 seconds of the page's clock. A negative
    // "x-wait" is no wait.
    void scriptedWait()
    {
        vltest::ManualClock clock(QDateTime::currentSecsSinceEpoch());
        Win win(vltest::winParts());
        win.mainArea()->examView()->setClock(&clock);
        QVERIFY(openAndWait(win));
        click(itemWidget(win, kScripted));
        MExam *page = win.mainArea()->examView();
        click(page->startButton());
        QTRY_VERIFY_WITH_TIMEOUT(!page->retakeLine()->isHidden(), kReplyTimeoutMs);
        QVERIFY(page->retakeLine()->text().endsWith(QStringLiteral("00:01:30")));
        QVERIFY(page->startButton()->isHidden());
        QVERIFY(!page->exam()->running);
        QCOMPARE(retakeRow(kScripted).toLongLong(), clock.now() - (kRetakeMinutes * 60 - kScriptedWait));
        clock.advance(kScriptedWait - 1);
        QVERIFY(page->startButton()->isHidden());
        clock.advance(1);
        QVERIFY(!page->startButton()->isHidden());

        QVERIFY(m_server.setFaults(QJsonArray{QJsonObject{{"kind", 50}, {"status", 200}, {"body", "{}"},
                                                          {"headers", QJsonObject{{"x-wait", "-5"}}}}}));
        click(page->startButton());
        QTRY_VERIFY_WITH_TIMEOUT(page->exam()->running, kReplyTimeoutMs);
        clickEnd(page);
        // An online exam's failure is reported too, and starts the retake wait.
        QTRY_COMPARE_WITH_TIMEOUT(resultsOf(m_server, kScripted).size(), 1, kReplyTimeoutMs);
        QCOMPARE(resultsOf(m_server, kScripted).first().toObject().value(QStringLiteral("body")).toString(),
                 QStringLiteral("6501") + QString::fromLatin1(kLid.toHex()) + kScripted + QStringLiteral("00"));
        QCOMPARE(retakeRow(kScripted).toLongLong(), clock.now());
        QVERIFY(!page->retakeLine()->isHidden());
        QVERIFY(!readPassedExams(kLid, kCid).contains(kScripted));
    }

    // A pass is one write: the record to send and the passed list. When the database refuses
    // the list, the record is neither kept nor sent (the server would hold a pass the gate
    // does not know, and the retake would send a second first pass).
    void aPassIsStoredWholeOrNotAtAll()
    {
        QVERIFY(m_server.reset());
        QSqlQuery refuse;
        QVERIFY2(refuse.exec(QStringLiteral("CREATE TEMP TRIGGER refusePassedList BEFORE INSERT ON configs "
                                            "WHEN NEW.key LIKE 'exams.%' BEGIN SELECT RAISE(ABORT, 'refused'); END")),
                 qPrintable(refuse.lastError().text()));
        auto dropTrigger = qScopeGuard([] { QSqlQuery(QStringLiteral("DROP TRIGGER IF EXISTS refusePassedList")); });
        Win win(vltest::winParts());
        QVERIFY(openAndWait(win));
        click(itemWidget(win, kUnscripted));
        MExam *page = win.mainArea()->examView();
        QCOMPARE(page->exam()->hexId(), kUnscripted);
        click(page->startButton());
        QTRY_VERIFY_WITH_TIMEOUT(page->exam()->running, kReplyTimeoutMs);
        answer(page, {0, 0});
        if (QTest::currentTestFailed())
            return;
        clickEnd(page);
        QVERIFY(page->exam()->passed);
        QCOMPARE(win.outbox()->sending(), 0);
        QCOMPARE(uploadRows(), 0);
        QVERIFY(!readPassedExams(kLid, kCid).contains(kUnscripted));
        QVERIFY(resultsOf(m_server, kUnscripted).isEmpty());
    }

    // An exam whose questions were all dropped (no usable id) is refused with an error and
    // never opens: scored as an empty exam it would pass and open its gate. An exam sent with
    // no questions at all still opens and passes, as it always did.
    void examWithoutUsableQuestions()
    {
        QVERIFY(m_server.reset());
        Win win(vltest::winParts());
        QVERIFY(openAndWait(win));
        click(itemWidget(win, kDropped));
        MError *error = win.mainArea()->errorView();
        QVERIFY(!error->isHidden());
        QCOMPARE(error->messageLabel()->text(), MError::row(Error::ExamUnusable, 0, QString()).message);
        MExam *page = win.mainArea()->examView();
        QVERIFY(page->isHidden());
        QVERIFY(!page->exam() || page->exam()->hexId() != kDropped);
        QCOMPARE(appRequests(m_server, 50).size(), 0);

        click(itemWidget(win, kEmpty));
        QVERIFY(error->isHidden());
        QVERIFY(page->isVisible());
        QCOMPARE(page->exam()->hexId(), kEmpty);
        click(page->startButton());
        QVERIFY(page->exam()->running);
        clickEnd(page);
        QVERIFY(page->exam()->passed);
        QVERIFY(readPassedExams(kLid, kCid).contains(kEmpty));
        QTRY_COMPARE_WITH_TIMEOUT(resultsOf(m_server, kEmpty).size(), 1, kReplyTimeoutMs);
        QTRY_COMPARE(uploadRows(), 0);
    }

    // With the server down the permission request shows the connection line and stores
    // nothing; a result passed offline waits in the outbox and reaches the server at the next
    // start.
    void offline()
    {
        m_server.stop();
        {
            Win win(vltest::winParts());
            QVERIFY(openAndWait(win)); // from what is stored, with the offline notice
            click(itemWidget(win, kUnscripted));
            MExam *page = win.mainArea()->examView();
            QCOMPARE(page->exam()->hexId(), kUnscripted);
            click(page->startButton());
            QTRY_VERIFY_WITH_TIMEOUT(!page->connectionLine()->isHidden(), kReplyTimeoutMs);
            QVERIFY(!page->startButton()->isHidden());
            QVERIFY(!page->startButton()->busy());
            QVERIFY(!page->exam()->running);
            QVERIFY(!retakeRow(kUnscripted).isValid());
            QCOMPARE(uploadRows(), 0);

            click(itemWidget(win, kPractice));
            QCOMPARE(page->exam()->hexId(), kPractice);
            click(page->startButton());
            answer(page, {0, 1});
            if (QTest::currentTestFailed())
                return;
            QSignalSpy sends(win.outbox(), &Outbox::finished);
            clickEnd(page);
            QVERIFY(page->exam()->passed);
            QVERIFY(readPassedExams(kLid, kCid).contains(kPractice));
            QTRY_COMPARE_WITH_TIMEOUT(sends.count(), 1, kReplyTimeoutMs);
            QCOMPARE(sends.first().at(1).toBool(), false);
            QCOMPARE(uploadRows(), 1);
        }
        QVERIFY2(m_server.start(m_content), qPrintable(m_server.errorString()));
        Win again(vltest::winParts());
        QTRY_COMPARE_WITH_TIMEOUT(resultsOf(m_server, kPractice).size(), 1, kReplyTimeoutMs);
        QCOMPARE(resultsOf(m_server, kPractice).first().toObject().value(QStringLiteral("body")).toString(),
                 QStringLiteral("6501") + QString::fromLatin1(kLid.toHex()) + kPractice + QStringLiteral("01") + questionHex(kPractice, 0)
                     + QStringLiteral("00") + questionHex(kPractice, 1) + QStringLiteral("01"));
        QTRY_COMPARE(uploadRows(), 0);
    }
};

VL_TEST_MAIN(TestExamE2E)
#include "tst_exam_e2e.moc"
