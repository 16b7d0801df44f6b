// The rules of an exam attempt without a display: countdown texts, the feature line, scoring,
// the result record, the retake row in the real database and the whole attempt cycle of
// ExamRun driven by a clock the test moves (no test waits through real seconds).
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTranslator>
#include <QVariant>

#include <memory>

#include "core/database.h"
#include "core/exam.h"
#include "core/examrun.h"
#include "core/richtext.h"
#include "core/course.h"
#include "tests/support/manualclock.h"
#include "tests/support/testenv.h"

namespace {

// Drives the exam rules twice over: the pure functions of Exam are checked from tables, and
// ExamRun is stepped through whole attempts. Each ExamRun gets an exam from makeExam, the
// fixture's Host as its window and the manual clock, so open, start, a permission reply, ticks and
// end happen just when a test calls for them. What it shows is read back from view(), what it
// reports from Host, and what it stores from the metas table. Host, clock and table are shared by
// the tests, and init resets them before every data row.
const QByteArray kExamId = QByteArray::fromHex("e0e1e2e3e4e5e6e7e8e9eaeb");
// The Persian texts exactly as the page shows them.
const QString kMark = QStringLiteral("› ");

// The number goes in as four zero-padded hexadecimal digits, which fills the id up to 24 digits or
// 12 bytes: 5 ends in 0005 and 10 would end in 000a.
QString questionHex(int i)
{
    return QStringLiteral("a0000000000000000000%1").arg(i, 4, 16, QLatin1Char('0'));
}

// The wait and the time limit are in minutes, whereas the clock and the countdowns work in
// seconds. The questions carry no key to the right option; the tests below count index 0 as
// correct.
std::shared_ptr<ExamItem> makeExam(int count, int mark, int wait, int minutes, bool online, bool passed)
{
    auto exam = std::make_shared<ExamItem>();
    exam->kind = KindExam;
    exam->id = kExamId;
    exam->name = QStringLiteral("آزمون");
    for (int i = 0; i < count; ++i) {
        exam->questions.append(QJsonObject{{"_id", questionHex(i)},
                                           {"desc", QStringLiteral("سوال %1").arg(i)},
                                           {"opts", QJsonArray{"a", "b", "c", "d"}}});
    }
    exam->count = count;
    exam->mark = mark;
    exam->wait = wait;
    exam->minutes = minutes;
    exam->online = online;
    exam->passed = passed;
    return exam;
}

// The window's side of an exam: answers permission requests at once with what the test set,
// and keeps the records handed over.
struct Host : ExamHost
{
    int error = 0;
    int wait = 0;
    // When true, the reply arrives inside ExamRun::start(), so an attempt has already begun when
    // start() returns. Tests that look at the time between request and reply set it to false and
    // call pending themselves.
    bool answerAtOnce = true;
    // Holds the latest unanswered request only; a further request would overwrite it. The
    // arguments are the error and the wait in seconds.
    std::function<void(int, int)> pending;
    QList<QByteArray> checks;
    QList<QByteArray> records;
    QList<bool> passedFlags;

    void requestExamCheck(const QByteArray &examId, std::function<void(int, int)> done) override
    {
        checks << examId;
        if (answerAtOnce)
            done(error, wait);
        else
            pending = std::move(done);
    }
    // The passed flag is copied at the moment of the call, because the exam object is shared and a
    // later look could not tell whether the flag was set before or after the report.
    void recordExamResult(const std::shared_ptr<ExamItem> &exam, const QByteArray &record) override
    {
        records << record;
        passedFlags << exam->passed;
    }
};

// Reads the table directly rather than through Exam, so the tests check the stored row itself. An
// invalid QVariant means that no row was found or the query failed, which keeps "no row" apart
// from a stored zero.
QVariant storedFailure()
{
    QSqlQuery q;
    q.prepare(QStringLiteral("SELECT num FROM metas WHERE id=? AND key=0"));
    q.addBindValue(kExamId);
    return q.exec() && q.next() ? q.value(0) : QVariant();
}

// Takes the countdown as finished text, so a test can pass either a literal or the output of
// Exam::countdownText.
QString retakeLine(const QString &countdown)
{
    return kMark + QStringLiteral("شرکت مجدد در این آزمون پس از: ") + countdown;
}

} // namespace

// QTest stores table values by meta-type, and the "chosen" column of ending_data is a
// QVector<int>.
Q_DECLARE_METATYPE(QVector<int>)

class TestExam : public QObject
{
    Q_OBJECT
private:
    // A member because installTranslator does not take ownership: the translator has to live as
    // long as the tests that compare Persian texts.
    QTranslator m_translator;
    // Clock and host are members so that they outlive the ExamRun objects, which are local to the
    // tests and are given pointers to both.
    vltest::ManualClock m_clock;
    Host m_host;

private slots:
    // A failure here stops the whole run, since without the database or the translation the later
    // comparisons would mean nothing.
    void initTestCase()
    {
        QCOMPARE(openDatabase(), int(DbOk));
        QVERIFY(m_translator.load(QStringLiteral(":/qm/fa.qm")));
        QCoreApplication::installTranslator(&m_translator);
    }

    // QTest calls this before every data row, not only before every test function, so a failure
    // stored by one row cannot start a countdown in the next.
    void init()
    {
        // The constructor that takes a query text executes it at once on the default connection,
        // so no exec() is needed.
        QSqlQuery(QStringLiteral("DELETE FROM metas"));
        m_host = Host();
        // The same fixed start each time, in seconds. Stored failure times are compared with it
        // exactly, without any tolerance.
        m_clock.setNow(1700000000);
    }

    void countdownText_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << QStringLiteral("00:00:00");
        QTest::newRow("twenty minutes") << qint64(1200) << QStringLiteral("00:20:00");
        QTest::newRow("last second of a day") << qint64(86399) << QStringLiteral("23:59:59");
        QTest::newRow("a day counts 24 hours") << qint64(86400) << QStringLiteral("24:00:00");
        // 90061 seconds are 25 * 3600 + 61, so the hours run on past 24 instead of turning into
        // days.
        QTest::newRow("beyond a day") << qint64(90061) << QStringLiteral("25:01:01");
        QTest::newRow("a retake wait of 30 days") << qint64(30) * 86400 << QStringLiteral("720:00:00");
        QTest::newRow("negative shows zero") << qint64(-1) << QStringLiteral("00:00:00");
    }
    void countdownText()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        QCOMPARE(Exam::countdownText(seconds), text);
    }

    void featureLine_data()
    {
        QTest::addColumn<bool>("passed");
        QTest::addColumn<bool>("preq");
        QTest::addColumn<int>("mark");
        QTest::addColumn<int>("minutes");
        QTest::addColumn<int>("wait");
        QTest::addColumn<QStringList>("spans");

        const QString plain = QStringLiteral("<span style='white-space: nowrap'>");
        const QString end = QStringLiteral("</span>");
        const QString retake = plain + QChar(0xE003) + QStringLiteral(" شرکت مجدد: ");
        QTest::newRow("nothing applies") << false << false << 0 << 0 << 0 << QStringList();
        QTest::newRow("negative values are none") << false << false << -1 << -5 << -60 << QStringList();
        QTest::newRow("wait 60") << false << false << 0 << 0 << 60 << QStringList{retake + QStringLiteral("60 دقیقه") + end};
        // The unit changes only above its limit: 60 is still minutes, 61 becomes 1 hour and the
        // odd minute is dropped from the text. Days work the same way, with 1440 shown as 24 hours
        // and 1441 as 1 day.
        QTest::newRow("wait 61") << false << false << 0 << 0 << 61 << QStringList{retake + QStringLiteral("1 ساعت") + end};
        QTest::newRow("wait 1440") << false << false << 0 << 0 << 1440 << QStringList{retake + QStringLiteral("24 ساعت") + end};
        QTest::newRow("wait 1441") << false << false << 0 << 0 << 1441 << QStringList{retake + QStringLiteral("1 روز") + end};
        QTest::newRow("wait 2880") << false << false << 0 << 0 << 2880 << QStringList{retake + QStringLiteral("2 روز") + end};
        QTest::newRow("all, in order")
            << true << true << 70 << 10 << 30
            << QStringList{QStringLiteral("<span style='white-space: nowrap; color: #098;'>") + QChar(0xE004) + QStringLiteral(" گذرانده شده") + end,
                           QStringLiteral("<span style='white-space: nowrap; color: #B05;'>") + QChar(0xE001) + QStringLiteral(" پیش نیاز مطالب بعدی") + end,
                           plain + QChar(0xE002) + QStringLiteral(" حداقل درصد صحیح: 70") + end,
                           plain + QChar(0xE000) + QStringLiteral(" مدت آزمون: 10 دقیقه") + end,
                           retake + QStringLiteral("30 دقیقه") + end};
    }
    // With no features the result is an empty string, without even the enclosing div. Otherwise
    // the text starts with a right-to-left mark, and pre-wrap keeps the run of spaces between
    // features from collapsing into one.
    void featureLine()
    {
        QFETCH(bool, passed);
        QFETCH(bool, preq);
        QFETCH(int, mark);
        QFETCH(int, minutes);
        QFETCH(int, wait);
        QFETCH(QStringList, spans);
        auto exam = makeExam(1, mark, wait, minutes, false, passed);
        exam->preq = preq;
        const QString line = Exam::featureLine(*exam);
        if (spans.isEmpty()) {
            QVERIFY(line.isEmpty());
            return;
        }
        // Exactly five spaces between features; the spans themselves never break (nowrap).
        QCOMPARE(line, QStringLiteral("<div style='white-space: pre-wrap; line-height: 1.3; text-align: center'>") + QChar(0x200F)
                           + spans.join(QStringLiteral("     ")) + QStringLiteral("</div>"));
    }

    // Halves round up, and no questions count as 100 percent, which avoids a division by zero and
    // lets an empty exam reach any mark up to 100.
    void percent_data()
    {
        QTest::addColumn<int>("correct");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("percent");
        QTest::newRow("2 of 3") << 2 << 3 << 67;
        QTest::newRow("1 of 8 (12.5 rounds up)") << 1 << 8 << 13;
        QTest::newRow("1 of 3") << 1 << 3 << 33;
        QTest::newRow("none of 4") << 0 << 4 << 0;
        QTest::newRow("all of 300") << 300 << 300 << 100;
        QTest::newRow("no questions") << 0 << 0 << 100;
    }
    void percent()
    {
        QFETCH(int, correct);
        QFETCH(int, count);
        QFETCH(int, percent);
        QCOMPARE(Exam::percent(correct, count), percent);
    }

    // The layout is the 12-byte exam id, one byte for the number of correct answers, then 13 bytes
    // for each question that can be named: its id and the chosen option.
    void resultRecord()
    {
        const QVector<QByteArray> ids{QByteArray::fromHex(questionHex(0).toLatin1()), QByteArray(),
                                      QByteArray::fromHex(questionHex(2).toLatin1()), QByteArray::fromHex(questionHex(3).toLatin1())};
        // Question 1 has no usable id and question 3 is not answered: neither can be named.
        const QByteArray record = Exam::resultRecord(kExamId, 2, ids, {0, 0, 2, -1});
        // Two of the four questions remain, so the record is 12 + 1 + 2 * 13 = 39 bytes. Comparing
        // as hex keeps a mismatch readable in the test output.
        QCOMPARE(record.toHex(), QByteArray(kExamId.toHex() + "02" + questionHex(0).toLatin1() + "00" + questionHex(2).toLatin1() + "02"));

        // The count is one byte: beyond 255 it stays 255 rather than wrapping to a small number.
        QVector<QByteArray> many(300, QByteArray::fromHex(questionHex(7).toLatin1()));
        const QByteArray big = Exam::resultRecord(kExamId, 300, many, QVector<int>(300, 0));
        QCOMPARE(quint8(big.at(kExamId.size())), quint8(255));
        // Only the count byte is capped; all 300 answers are still written, giving 12 + 1 + 3900 =
        // 3913 bytes.
        QCOMPARE(big.size(), kExamId.size() + 1 + 300 * 13);

        // Ids must be exactly 24 hexadecimal digits.
        QCOMPARE(Exam::questionId(QJsonObject{{"_id", questionHex(5)}}).size(), 12);
        QVERIFY(Exam::questionId(QJsonObject{{"_id", "a0"}}).isEmpty());
        QVERIFY(Exam::questionId(QJsonObject{{"_id", QString(questionHex(5) + "00")}}).isEmpty());
        // The text still has 24 characters, so its length alone does not give it away.
        // QByteArray::fromHex skips characters that are not hexadecimal and would quietly return
        // 11 bytes.
        QVERIFY(Exam::questionId(QJsonObject{{"_id", QString(QStringLiteral("zz") + questionHex(5).mid(2))}}).isEmpty());
    }

    // Opening an exam: "Start Exam" at once, or the retake line counting down from the rest of
    // the wait after the last failed attempt.
    void opening_data()
    {
        QTest::addColumn<int>("wait");
        QTest::addColumn<int>("failedAgo"); // seconds; -1: no metas row
        QTest::addColumn<QString>("countdown");
        QTest::addColumn<int>("seconds"); // until "Start Exam" returns; 0: not waited for
        QTest::newRow("no metas row") << 30 << -1 << QString() << 0;
        // A wait of 30 minutes is 1800 seconds, and 600 of them have passed, which leaves 1200. At
        // exactly 1800 seconds, two rows below, the wait counts as over.
        QTest::newRow("failed 10 minutes ago, wait 30") << 30 << 600 << QStringLiteral("00:20:00") << 1200;
        QTest::newRow("one second left") << 30 << 1799 << QStringLiteral("00:00:01") << 1;
        QTest::newRow("wait over") << 30 << 1800 << QString() << 0;
        QTest::newRow("no wait") << 0 << 5 << QString() << 0;
        // 2880 minutes are 172800 seconds; less the 60 already gone, 172740 remain, or 47:59:00.
        QTest::newRow("a two-day wait counts hours") << 2880 << 60 << QStringLiteral("47:59:00") << 0;
    }
    void opening()
    {
        QFETCH(int, wait);
        QFETCH(int, failedAgo);
        QFETCH(QString, countdown);
        QFETCH(int, seconds);
        // The failure has to be stored before open(), which is where the remaining wait is worked
        // out. A row with -1 leaves the table empty.
        if (failedAgo >= 0)
            QVERIFY(Exam::storeFailure(kExamId, m_clock.now() - failedAgo));
        ExamRun run(makeExam(3, 50, wait, 0, false, false), &m_host, &m_clock);
        run.open();
        if (countdown.isEmpty()) {
            QVERIFY(run.view().start);
            QVERIFY(!run.view().retake);
            // No countdown may be left ticking when the exam can be started at once.
            QCOMPARE(m_clock.active(), 0);
            return;
        }
        QVERIFY(!run.view().start);
        QVERIFY(run.view().retake);
        QCOMPARE(run.view().retakeText, retakeLine(countdown));
        if (seconds == 0)
            return;
        if (seconds > 1) {
            m_clock.advance(1); // the first tick shows the same time again
            QCOMPARE(run.view().retakeText, retakeLine(countdown));
            // Together with the first tick this makes seconds - 1, for example 1 + 1198 = 1199 of
            // 1200, so the retake line must still be there. The tick after it brings the start
            // button back.
            m_clock.advance(seconds - 2);
            QVERIFY(!run.view().start);
        }
        m_clock.advance(1);
        QVERIFY(run.view().start);
        QVERIFY(!run.view().retake);
        QCOMPARE(m_clock.active(), 0);
    }

    // Ending an attempt: score, result line, retake row, countdown and report.
    void ending_data()
    {
        QTest::addColumn<int>("count");
        // One entry per question: the index of the chosen option, or -1 for none. Index 0 is the
        // correct one, so {0, 2, 0} is two right out of three.
        QTest::addColumn<QVector<int>>("chosen");
        QTest::addColumn<int>("mark");
        QTest::addColumn<int>("wait");
        QTest::addColumn<bool>("online");
        QTest::addColumn<bool>("passedBefore");
        QTest::addColumn<bool>("passes");
        QTest::addColumn<bool>("reported");
        QTest::addColumn<bool>("retake"); // failure stored and the retake countdown started

        // 2 of 3 is 66.7 percent. It passes at 67 only because the percentage is rounded before it
        // is compared with the mark; the rows for 1 of 8 check the same with 12.5 and 13.
        QTest::newRow("2 of 3 against mark 67 passes") << 3 << QVector<int>{0, 0, 1} << 67 << 30 << false << false << true << true << false;
        QTest::newRow("2 of 3 against mark 68 fails") << 3 << QVector<int>{0, 2, 0} << 68 << 30 << false << false << false << false << true;
        QTest::newRow("1 of 8 is 13 %: mark 13 passes") << 8 << QVector<int>{0, 1, 1, 1, -1, -1, -1, -1} << 13 << 30 << false << false << true << true << false;
        QTest::newRow("1 of 8 is 13 %: mark 14 fails") << 8 << QVector<int>{-1, 0, -1, -1, -1, -1, -1, -1} << 14 << 30 << false << false << false << false << true;
        QTest::newRow("mark 0 passes with nothing chosen") << 3 << QVector<int>{-1, -1, -1} << 0 << 30 << false << false << true << true << false;
        QTest::newRow("a failed online attempt is reported") << 3 << QVector<int>{1, 1, 1} << 50 << 30 << true << false << false << true << true;
        // A pass is final: the wait of 30 minutes is ignored, no failure is stored and the exam
        // can be started again at once.
        QTest::newRow("failing a passed exam writes and reports nothing") << 3 << QVector<int>{1, 1, 1} << 50 << 30 << true << true << false << false << false;
        QTest::newRow("passing a passed exam is not reported") << 3 << QVector<int>{0, 0, 0} << 50 << 30 << true << true << true << false << false;
        // With a wait of 0 there is nothing to count down, so no failure row is written and the
        // start button returns directly.
        QTest::newRow("failing without a wait") << 3 << QVector<int>{1, 1, 1} << 50 << 0 << false << false << false << false << false;
        QTest::newRow("an exam without questions passes") << 0 << QVector<int>{} << 100 << 30 << false << false << true << true << false;
    }
    void ending()
    {
        QFETCH(int, count);
        QFETCH(QVector<int>, chosen);
        QFETCH(int, mark);
        QFETCH(int, wait);
        QFETCH(bool, online);
        QFETCH(bool, passedBefore);
        QFETCH(bool, passes);
        QFETCH(bool, reported);
        QFETCH(bool, retake);

        auto exam = makeExam(count, mark, wait, 0, online, passedBefore);
        ExamRun run(exam, &m_host, &m_clock);
        // The answers are fetched through this callback, which stands in for the page's selection;
        // chosen is captured by reference and must outlive the run.
        run.setAnswers([&] { return chosen; });
        QSignalSpy begun(&run, &ExamRun::attemptBegun);
        run.open();
        run.start();
        QCOMPARE(begun.count(), 1);
        QVERIFY(run.running());
        QVERIFY(exam->running);
        QVERIFY(run.view().questions && run.view().end && !run.view().start && !run.view().result);
        // Only an online exam not passed yet asks the server first (here it answers "no wait").
        QCOMPARE(m_host.checks.size(), online && !passedBefore ? 1 : 0);
        run.end();

        QVERIFY(!exam->running);
        const ExamRun::View &v = run.view();
        QVERIFY(v.result && !v.end && !v.timer);
        const int correct = int(std::count(chosen.begin(), chosen.end(), 0));
        const QString counts = QStringLiteral("پاسخ صحیح به %1 از %2 سوال، ").arg(correct).arg(count);
        if (passes) {
            QCOMPARE(v.resultText, QStringLiteral("<div style='color:#098'>") + kMark + counts + QStringLiteral("حداقل نمره کسب شد.</div>"));
            QVERIFY(v.questions && v.answersGreen && !v.start && !v.retake);
        } else {
            QCOMPARE(v.resultText, QStringLiteral("<div style='color:#B05'>") + kMark + counts + QStringLiteral("حداقل نمره کسب نشد.</div>"));
            QVERIFY(!v.questions && !v.answersGreen);
            // After a failed attempt either the start button or the retake countdown is shown, not
            // both.
            QCOMPARE(v.start, !retake);
        }
        QCOMPARE(v.retake, retake);
        // The exam has no time limit, so the only thing that can still be ticking after the end is
        // the retake countdown.
        QCOMPARE(m_clock.active(), retake ? 1 : 0);
        if (retake) {
            QCOMPARE(storedFailure().toLongLong(), m_clock.now());
            // A fresh failure counts down the full wait: 30 minutes give 00:30:00. The product is
            // formed in 64 bits, the type countdownText takes.
            QCOMPARE(v.retakeText, retakeLine(Exam::countdownText(qint64(wait) * 60)));
        } else {
            QVERIFY(!storedFailure().isValid());
        }
        // Failing an exam that was passed before must not take the pass away.
        QCOMPARE(exam->passed, passedBefore || passes);
        QCOMPARE(m_host.records.size(), reported ? 1 : 0);
        if (reported) {
            QCOMPARE(m_host.passedFlags.first(), passes); // set before the window sees it
            // Built by hand instead of with Exam::resultRecord, so the layout is checked
            // independently. Unanswered questions are left out: for 1 of 8 with four answers, 12 +
            // 1 + 4 * 13 = 65 bytes.
            QByteArray expected = kExamId + char(correct);
            for (int i = 0; i < chosen.size(); ++i) {
                if (chosen.at(i) >= 0)
                    expected += QByteArray::fromHex(questionHex(i).toLatin1()) + char(chosen.at(i));
            }
            QCOMPARE(m_host.records.first().toHex(), expected.toHex());
        }
    }

    // "Start Exam" of an online exam asks the server first.
    void permission_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<int>("xwait");
        QTest::addColumn<bool>("begins");
        // 1 can serve as the mark for "no row" because no row of this table yields it as a real
        // difference.
        QTest::addColumn<qint64>("stored"); // num - now; 1 for no row
        QTest::addColumn<QString>("countdown");
        QTest::newRow("x-wait 0") << 0 << 0 << true << qint64(1) << QString();
        // The server's remaining wait is turned into a failure time that gives the same end: now +
        // 90 - 30 * 60 = now - 1710. The server counts in seconds, the exam's own wait in minutes.
        QTest::newRow("x-wait 90 with wait 30") << 0 << 90 << false << qint64(-1710) << QStringLiteral("00:01:30");
        // When the server's wait is longer than the exam's own, the stored time lies in the
        // future: 7200 - 1800 = 5400 seconds ahead. The countdown must still show the full two
        // hours.
        QTest::newRow("x-wait beyond the wait") << 0 << 7200 << false << qint64(5400) << QStringLiteral("02:00:00");
        QTest::newRow("negative x-wait is no wait") << 0 << -5 << true << qint64(1) << QString();
        QTest::newRow("network error") << 99 << 0 << false << qint64(1) << QString();
    }
    void permission()
    {
        QFETCH(int, error);
        QFETCH(int, xwait);
        QFETCH(bool, begins);
        QFETCH(qint64, stored);
        QFETCH(QString, countdown);
        m_host.error = error;
        m_host.wait = xwait;
        // Keeps the request open, so that the busy state can be examined before the reply is
        // delivered below.
        m_host.answerAtOnce = false;
        auto exam = makeExam(3, 50, 30, 0, true, false);
        ExamRun run(exam, &m_host, &m_clock);
        run.open();
        run.start();
        QCOMPARE(m_host.checks, QList<QByteArray>{kExamId});
        QVERIFY(run.view().busy && run.view().start && !run.running());
        run.start(); // busy: a second click sends nothing
        QCOMPARE(m_host.checks.size(), 1);
        m_host.pending(error, xwait);

        QVERIFY(!run.view().busy);
        QCOMPARE(run.running(), begins);
        QCOMPARE(run.view().connectionFailed, error != 0);
        // Only a failed connection leaves the start button, for another try. Permission hides it
        // behind the running attempt, and a wait replaces it with the countdown.
        QCOMPARE(run.view().start, error != 0);
        if (stored == 1)
            QVERIFY(!storedFailure().isValid());
        else
            QCOMPARE(storedFailure().toLongLong() - m_clock.now(), stored);
        QCOMPARE(run.view().retake, !countdown.isEmpty());
        if (countdown.isEmpty())
            return;
        QCOMPARE(run.view().retakeText, retakeLine(countdown));
        // The row makes a later opening count down the same remaining time.
        m_clock.advance(30);
        // A second run on the same exam has only the stored row to go by. 30 seconds later 90 has
        // become 60, shown as 00:01:00, and 7200 has become 7170, shown as 01:59:30.
        ExamRun later(exam, &m_host, &m_clock);
        later.open();
        QCOMPARE(later.view().retakeText, retakeLine(Exam::countdownText(xwait - 30)));
    }

    // The server's permission arrives after the user went on to another item: no attempt starts
    // where the user cannot see it.
    void permissionAfterLeaving()
    {
        m_host.answerAtOnce = false;
        bool onScreen = true;
        ExamRun run(makeExam(3, 50, 30, 0, true, false), &m_host, &m_clock);
        // The state is asked for through a callback, so changing onScreen after start() is enough
        // to be seen when the reply comes in.
        run.setOnScreen([&] { return onScreen; });
        run.open();
        run.start();
        onScreen = false;
        m_host.pending(0, 0);
        QVERIFY(!run.running());
        // The unused permission leaves the exam as it was before the click: not busy, and ready to
        // be started again.
        QVERIFY(run.view().start && !run.view().busy);
    }

    // A time limit of 1 minute: 00:01:00 twice, then down to 00:00:00, and the attempt ends on
    // the 61st tick as if "End Exam" had been clicked, with the time-over line.
    void timeLimit()
    {
        auto exam = makeExam(2, 50, 0, 1, false, false);
        ExamRun run(exam, &m_host, &m_clock);
        QStringList shown;
        run.setAnswers([] { return QVector<int>{0, 0}; });
        run.open();
        // Connected after open() and before start(), so the list begins with the change made by
        // starting; the count of 62 below depends on this order.
        connect(&run, &ExamRun::changed, this, [&] { shown << run.view().timerText; });
        run.start();
        QVERIFY(run.view().timer);
        QCOMPARE(run.view().timerText, QStringLiteral("00:01:00"));
        m_clock.advance(1);
        QCOMPARE(run.view().timerText, QStringLiteral("00:01:00"));
        // This is tick 60. Tick n shows 60 - (n - 1) seconds, because the first one repeats the
        // full minute, so one second is left and the attempt is still running.
        m_clock.advance(59);
        QVERIFY(run.running());
        QCOMPARE(run.view().timerText, QStringLiteral("00:00:01"));
        QVERIFY(!run.view().timeOver);
        m_clock.advance(1);
        QVERIFY(!run.running());
        QVERIFY(run.view().timeOver && run.view().result && !run.view().timer);
        // Also checks that each tick announces exactly one change, the one that ends the attempt
        // included.
        QCOMPARE(shown.size(), 62); // the start and 61 ticks
        QCOMPARE(shown.count(QStringLiteral("00:01:00")), 2);
        QCOMPARE(shown.last(), QStringLiteral("00:00:00"));
        QCOMPARE(m_host.records.size(), 1); // passed with both answers right
        QCOMPARE(m_clock.active(), 0);
        // Further time must neither revive the attempt nor end it a second time.
        m_clock.advance(5);
        QVERIFY(!run.running());
    }

    // Rich text from the server: formatting is kept, anything that would be read from
    // elsewhere (pictures, style sheets, backgrounds) turns the text into plain text.
    void richText_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<bool>("kept");
        QTest::newRow("formatting") << QStringLiteral("<b>x</b> <i>y</i> <span style='color:red'>z</span> <table><tr><td>1</td></tr></table>") << true;
        // A link loads nothing until it is followed, so it does not count as a reference to a
        // resource.
        QTest::newRow("a link is only text") << QStringLiteral("<a href='https://example.org/'>link</a>") << true;
        QTest::newRow("remote picture") << QStringLiteral("see <img src='https://example.org/x.png'>") << false;
        QTest::newRow("local picture") << QStringLiteral("<img src='/etc/x.png'>") << false;
        QTest::newRow("share picture") << QStringLiteral("<img src='file://server/share/x.png'>") << false;
        QTest::newRow("relative picture") << QStringLiteral("<p><img src='x.png' width=10></p>") << false;
        // Even the program's own built-in resources are refused, so the origin of a picture makes
        // no difference.
        QTest::newRow("resource picture") << QStringLiteral("<img src=':/img/vid.svg'>") << false;
        QTest::newRow("style sheet") << QStringLiteral("<html><head><link rel='stylesheet' type='text/css' href='https://example.org/a.css'></head><body>t</body></html>") << false;
        QTest::newRow("imported style sheet") << QStringLiteral("<style>@import url(a.css);</style>t") << false;
        QTest::newRow("background") << QStringLiteral("<table background='https://example.org/b.png'><tr><td>t</td></tr></table>") << false;
        QTest::newRow("css background") << QStringLiteral("<table style='background-image: url(https://example.org/b.png)'><tr><td>t</td></tr></table>") << false;
    }
    void richText()
    {
        QFETCH(QString, html);
        QFETCH(bool, kept);
        QCOMPARE(refersToNoResource(html), kept);
        const QString shown = resourceFreeRichText(html);
        if (kept)
            QCOMPARE(shown, html);
        else
            QVERIFY2(!QString(shown).remove(QStringLiteral("<br>")).contains(QLatin1Char('<')), qPrintable(shown));
    }
};

VL_TEST_MAIN(TestExam)
#include "tst_exam.moc"
