// The exam page: how it is built from an exam item, its pictures, the shuffled option cells,
// and the attempt driven through the real buttons and radio buttons with a clock the test
// moves.
#include <QApplication>
#include <QButtonGroup>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTextLayout>
#include <QTextDocument>
#include <QTextBlock>
#include <QScrollBar>
#include <QHash>
#include <QElapsedTimer>
#include <QAbstractTextDocumentLayout>

#include <cstdlib>
#include <memory>

#include "core/database.h"
#include "chrome/stylesheet.h"
#include "chrome/wmain.h"
#include "core/exam.h"
#include "core/examrun.h"
#include "core/course.h"
#include "tests/support/manualclock.h"
#include "tests/support/testenv.h"
#include "views/bload.h"
#include "views/mexam.h"
#include "views/mload.h"
#include "views/mtext.h"
#include "views/wquestion.h"

namespace {

QString questionHex(int i)
{
    return QStringLiteral("b0000000000000000000%1").arg(i, 4, 16, QLatin1Char('0'));
}

QJsonObject question(int i, int options, const QString &img = QString(), const QString &desc = QString())
{
    QJsonArray opts;
    for (int k = 0; k < options; ++k)
        opts.append(QStringLiteral("option %1").arg(k));
    QJsonObject q{{"_id", questionHex(i)}, {"desc", desc.isEmpty() ? QStringLiteral("question %1").arg(i) : desc}, {"opts", opts}};
    if (!img.isEmpty())
        q.insert(QStringLiteral("img"), img);
    return q;
}

std::shared_ptr<ExamItem> makeExam(const QByteArray &id, const QJsonArray &questions, int mark = 50, int minutes = 10, int wait = 0)
{
    auto exam = std::make_shared<ExamItem>();
    exam->kind = KindExam;
    exam->id = id;
    exam->name = QStringLiteral("Exam <one>");
    exam->questions = questions;
    exam->count = questions.size();
    exam->mark = mark;
    exam->minutes = minutes;
    exam->wait = wait;
    return exam;
}

void click(QWidget *widget)
{
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center());
}

} // namespace

class TestMExam : public QObject
{
    Q_OBJECT
private:
    QString m_data;
    vltest::ManualClock m_clock;

    // A page of its own, the size of a main area.
    std::unique_ptr<MExam> newPage()
    {
        auto page = std::make_unique<MExam>();
        page->setClock(&m_clock);
        page->setDataFolder(m_data);
        page->resize(600, 500);
        page->show();
        return page;
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(openDatabase(), int(DbOk));
        qApp->setStyleSheet(globalStyleSheet());
        m_data = vltest::scratchDir(QStringLiteral("data"));
        QImage picture(400, 200, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        QVERIFY(picture.save(m_data + QStringLiteral("/wide.png")));
        QVERIFY(picture.save(vltest::scratchDir(QStringLiteral("outside")) + QStringLiteral("/secret.png")));
    }

    void init()
    {
        QSqlQuery(QStringLiteral("DELETE FROM metas"));
    }

    // A 400 x 200 picture given 300 pixels of width is 300 x 150.
    void pictureScaling()
    {
        LImage image(QPixmap(m_data + QStringLiteral("/wide.png")));
        QCOMPARE(image.pictureWidth(), 400);
        QCOMPARE(image.pictureHeight(), 200);
        image.show();
        image.resize(300, 10);
        QCOMPARE(image.size(), QSize(300, 150));

        // In a page narrower than the picture it follows the page's width.
        auto page = newPage();
        page->resize(340, 500);
        page->openExam(makeExam("p1", QJsonArray{question(0, 2, QStringLiteral("wide.png"))}));
        page->run()->start();
        LImage *shown = page->questions().first()->image();
        QVERIFY(shown);
        QTRY_VERIFY(shown->width() < 400);
        QCOMPARE(shown->height(), shown->width() * 200 / 400);
    }

    void building()
    {
        const QJsonArray questions{
            question(0, 4, QStringLiteral("wide.png")),
            question(1, 2, QStringLiteral("../outside/secret.png")), // leaves the data folder
            question(2, 6, QStringLiteral("missing.png")),
            question(3, 3, QString(), QStringLiteral("see <img src='https://example.org/x.png'> <b>bold</b>")),
        };
        auto page = newPage();
        page->openExam(makeExam("b1", questions, 0, 0, 0));
        QVERIFY(!page->featureLabel()); // not passed, no prerequisite, mark, time or wait
        QVERIFY(page->titleLabel()->text().contains(QStringLiteral("Exam &lt;one&gt;")));
        // The header bar (70 px) fades in over the top of the page: the head box starts below it.
        QVERIFY2(page->headBox()->mapTo(page.get(), QPoint(0, 0)).y() >= 70,
                 qPrintable(QString::number(page->headBox()->mapTo(page.get(), QPoint(0, 0)).y())));
        QCOMPARE(page->questions().size(), 4);
        QVERIFY(page->questionsBox()->isHidden());
        QVERIFY(!page->startButton()->isHidden());
        QCOMPARE(page->startButton()->label()->text(), QStringLiteral("Start Exam"));

        for (int i = 0; i < questions.size(); ++i) {
            WQuestion *q = page->questions().at(i);
            // Only the second and later questions get the dotted border.
            QCOMPARE(q->objectName(), i == 0 ? QString() : QStringLiteral("question"));
            QCOMPARE(q->id().toHex(), questionHex(i).toLatin1());
            QCOMPARE(q->chosen(), -1);
            QCOMPARE(q->textLabel()->text().startsWith(QStringLiteral("<div>") + QChar(0x200F) + QString::number(i + 1) + QStringLiteral(". ")), true);
            QSet<int> cells;
            for (int k = 0; k < q->optionCount(); ++k) {
                QCOMPARE(q->group()->id(q->option(k)), k);
                QCOMPARE(q->optionLabel(k)->objectName(), k == 0 ? QStringLiteral("answer") : QString());
                cells.insert(q->slotOf(k));
                QVERIFY(q->slotOf(k) >= 0 && q->slotOf(k) < std::max(4, q->optionCount()));
            }
            QCOMPARE(cells.size(), q->optionCount()); // every option in a cell of its own
        }
        QVERIFY(page->questions().at(0)->image());
        QCOMPARE(page->questions().at(0)->image()->objectName(), QStringLiteral("image"));
        QVERIFY(!page->questions().at(1)->image()); // unsafe name: not even looked at
        QVERIFY(!page->questions().at(2)->image()); // no such file
        QVERIFY(!page->questions().at(3)->image());
        // A picture in the text would be read from anywhere: the text is shown plain.
        const QString text = page->questions().at(3)->textLabel()->text();
        QVERIFY2(!text.contains(QStringLiteral("<img")) && !text.contains(QStringLiteral("<b>")), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("see")));
    }

    // The largest exams the limits let through still build, start and scroll as pages; the
    // time each took is printed for the benchmark's reader, never asserted.
    void largestAllowedExams_data()
    {
        QTest::addColumn<int>("questions");
        QTest::addColumn<int>("options");
        QTest::addColumn<QString>("desc");
        QTest::addColumn<QString>("option");
        const int spread = kMaxExamTotalChars / (kMaxExamQuestions * (kMaxQuestionOptions + 1));
        QTest::newRow("most questions and options") << kMaxExamQuestions << kMaxQuestionOptions
                                                    << QString(spread, QLatin1Char('q')) << QString(spread, QLatin1Char('o'));
        QString nested;
        while (nested.size() + 7 <= kMaxExamTextChars / 2)
            nested = QStringLiteral("<b>") + nested + QStringLiteral("</b>");
        const int fit = kMaxExamTotalChars / (kMaxExamTextChars / 2 + 4 * kMaxExamTextChars / 8);
        QTest::newRow("deepest tags") << fit << 4 << nested << nested.left(kMaxExamTextChars / 8);
        QString words;
        while (words.size() + 6 <= kMaxExamTextChars / 2)
            words += QStringLiteral("word ");
        QTest::newRow("longest texts") << fit << 4 << words << words.left(kMaxExamTextChars / 8);
    }
    void largestAllowedExams()
    {
        QFETCH(int, questions);
        QFETCH(int, options);
        QFETCH(QString, desc);
        QFETCH(QString, option);
        QJsonArray list;
        for (int i = 0; i < questions; ++i) {
            QJsonObject q = question(i, 0, QString(), desc);
            q.insert(QStringLiteral("opts"), QJsonArray());
            QJsonArray opts;
            for (int k = 0; k < options; ++k)
                opts.append(option);
            q.insert(QStringLiteral("opts"), opts);
            list.append(q);
        }
        QVERIFY(!examTooLarge(list));
        QElapsedTimer clock;
        clock.start();
        auto page = newPage();
        page->openExam(makeExam("l1", list));
        const qint64 built = clock.restart();
        page->run()->start();
        QVERIFY(page->questionsBox()->isVisible());
        QCoreApplication::processEvents();
        const qint64 shown = clock.restart();
        page->resize(900, 600);
        QCoreApplication::processEvents();
        qInfo("%d questions of %d options: built in %lld ms, shown in %lld ms, resized in %lld ms", questions, options, built,
              shown, clock.elapsed());
        QCOMPARE(page->questions().size(), questions);
    }

    // Server texts keep their own direction inside the right-to-left page, while the number
    // and mark the page puts before a question stay as they are.
    void mixedDirectionTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QTest::addColumn<bool>("leftToRight");
        QTest::newRow("english") << QStringLiteral("Which colour is the picture?") << QStringLiteral("W")
                                 << QStringLiteral("?") << true;
        QTest::newRow("english with a persian word") << QStringLiteral("Is \u0631\u0646\u06AF a colour?")
                                                     << QStringLiteral("I") << QStringLiteral("?") << true;
        QTest::newRow("persian") << QStringLiteral("\u0631\u0646\u06AF \u062A\u0635\u0648\u06CC\u0631 \u0686\u06CC\u0633\u062A\u061F")
                                 << QStringLiteral("\u0631") << QStringLiteral("\u061F") << false;
    }
    void mixedDirectionTexts()
    {
        QFETCH(QString, text);
        QFETCH(QString, first);
        QFETCH(QString, last);
        QFETCH(bool, leftToRight);
        QJsonObject q = question(0, 2, QString(), text);
        q.insert(QStringLiteral("opts"), QJsonArray{text, QStringLiteral("two")});
        auto page = newPage();
        auto exam = makeExam("d1", QJsonArray{q});
        exam->name = text;
        page->openExam(exam);
        QCOMPARE(page->layoutDirection(), Qt::RightToLeft);
        // Laid out as the labels lay them out: a right-to-left paragraph, wide enough for one line.
        const auto centres = [](QLabel *label) {
            QTextDocument document;
            document.setHtml(label->text());
            QTextOption option = document.defaultTextOption();
            option.setTextDirection(label->layoutDirection());
            document.setDefaultTextOption(option);
            document.setTextWidth(2000);
            document.documentLayout()->documentSize(); // lays the document out
            const QTextBlock block = document.begin();
            QHash<QChar, qreal> at;
            if (!block.layout() || block.layout()->lineCount() < 1)
                return at;
            const QTextLine line = block.layout()->lineAt(0);
            const QString plain = block.text();
            for (int i = 0; i < plain.size(); ++i)
                at.insert(plain.at(i), (line.cursorToX(i) + line.cursorToX(i + 1)) / 2);
            return at;
        };
        WQuestion *shown = page->questions().first();
        const QList<QLabel *> labels{shown->textLabel(), shown->optionLabel(0), page->titleLabel()};
        for (QLabel *label : labels) {
            const QHash<QChar, qreal> at = centres(label);
            QVERIFY2(at.contains(first.at(0)) && at.contains(last.at(0)), qPrintable(label->text()));
            // Its first letter and its last mark, in the text's own order.
            QVERIFY2((at.value(first.at(0)) < at.value(last.at(0))) == leftToRight, qPrintable(label->text()));
            if (label == shown->textLabel()) {
                // The number stays at the right, before the text in the page's reading order.
                QVERIFY2(at.value(QLatin1Char('1')) > at.value(first.at(0)), qPrintable(label->text()));
                QVERIFY2(at.value(QLatin1Char('1')) > at.value(last.at(0)), qPrintable(label->text()));
            }
        }
    }

    // Two options land in two of the four cells, every ordered pair about equally often.
    void shuffledCells()
    {
        std::srand(12345);
        QHash<QPair<int, int>, int> seen;
        constexpr int kRounds = 12000;
        for (int i = 0; i < kRounds; ++i) {
            const QVector<int> cells = WQuestion::shuffledSlots(2);
            QCOMPARE(cells.size(), 4);
            ++seen[{cells.at(0), cells.at(1)}];
        }
        QCOMPARE(seen.size(), 12);
        for (int n : qAsConst(seen))
            QVERIFY2(qAbs(n - kRounds / 12) < kRounds / 12 / 5, qPrintable(QString::number(n)));
        const QVector<int> six = WQuestion::shuffledSlots(6);
        QCOMPARE(six.size(), 6);
    }

    // A long attempt scrolled to its end: "End Exam" is clear of the countdown laid over the
    // page, in a page as short as the smallest window's.
    void countdownLeavesEndExamClear()
    {
        auto page = newPage();
        page->resize(600, 420);
        QJsonArray questions;
        for (int i = 0; i < 8; ++i)
            questions.append(question(i, 4));
        page->openExam(makeExam("t1", questions, 50, 10, 0));
        click(page->startButton());
        QVERIFY(page->timerLabel()->isVisible());
        QApplication::processEvents();
        QVERIFY(page->verticalScrollBar()->maximum() > 0);
        page->verticalScrollBar()->setValue(page->verticalScrollBar()->maximum());
        QApplication::processEvents();
        const QRect end(page->endButton()->mapTo(page.get(), QPoint(0, 0)), page->endButton()->size());
        QVERIFY2(!end.intersects(page->timerLabel()->geometry()),
                 qPrintable(QStringLiteral("End Exam at %1,%2 %3x%4").arg(end.x()).arg(end.y()).arg(end.width()).arg(end.height())));
        QVERIFY(page->viewport()->geometry().contains(end));
    }

    // The attempt through the real buttons: start, answer with the radio buttons, the countdown
    // over the page, end; after a pass the correct options are green.
    void attemptByClicks()
    {
        auto page = newPage();
        const QJsonArray questions{question(0, 4), question(1, 4), question(2, 3)};
        auto exam = makeExam("c1", questions, 67, 10, 0);
        page->openExam(exam);
        click(page->startButton());
        QVERIFY(exam->running);
        QVERIFY(!page->questionsBox()->isHidden());
        QVERIFY(!page->endButton()->isHidden());
        QVERIFY(page->startButton()->isHidden());
        QVERIFY(page->timerLabel()->isVisible());
        QCOMPARE(page->timerLabel()->text(), QStringLiteral("00:10:00"));
        QCOMPARE(page->timerLabel()->pos(), QPoint(18, page->height() - 48));

        click(page->questions().at(0)->option(0));
        click(page->questions().at(1)->option(2));
        click(page->questions().at(1)->option(0)); // changed the mind
        click(page->questions().at(2)->option(1));
        QCOMPARE(page->questions().at(0)->chosen(), 0);
        QCOMPARE(page->questions().at(1)->chosen(), 0);
        QCOMPARE(page->questions().at(2)->chosen(), 1);
        m_clock.advance(3);
        QCOMPARE(page->timerLabel()->text(), QStringLiteral("00:09:58"));

        QSignalSpy ended(page->run(), &ExamRun::ended);
        click(page->endButton());
        QCOMPARE(ended.count(), 1);
        QVERIFY(ended.first().at(0).toBool());
        QVERIFY(!exam->running);
        QVERIFY(exam->passed);
        QVERIFY(page->timerLabel()->isHidden());
        QVERIFY(!page->resultLine()->isHidden());
        QVERIFY(page->resultLine()->text().contains(QStringLiteral("#098")));
        QVERIFY(!page->questionsBox()->isHidden());
        QCOMPARE(page->questionsBox()->styleSheet(), QStringLiteral("#answer {color: #098}"));
        QVERIFY(page->startButton()->isHidden());
        QVERIFY(page->endButton()->isHidden());
        // Passed: the record holds the two answers right and the wrong one, in question order.
        QCOMPARE(ended.first().at(1).toByteArray().toHex(),
                 QByteArray("6331" "02" + questionHex(0).toLatin1() + "00" + questionHex(1).toLatin1() + "00" + questionHex(2).toLatin1() + "01"));
    }

    // Opening the exam already shown removes the selections and keeps attempt and countdowns;
    // another exam starts a page of its own.
    void reopening()
    {
        auto page = newPage();
        auto exam = makeExam("r1", QJsonArray{question(0, 4), question(1, 4)}, 50, 10, 0);
        page->openExam(exam);
        click(page->startButton());
        click(page->questions().at(0)->option(1));
        click(page->questions().at(1)->option(0));
        m_clock.advance(5);
        ExamRun *run = page->run();
        const QString time = page->timerLabel()->text();

        page->openExam(exam);
        QCOMPARE(page->run(), run);
        QCOMPARE(page->questions().at(0)->chosen(), -1);
        QCOMPARE(page->questions().at(1)->chosen(), -1);
        QVERIFY(exam->running);
        QCOMPARE(page->timerLabel()->text(), time);
        m_clock.advance(1);
        QVERIFY(page->timerLabel()->text() != time); // still counting
        click(page->endButton());

        // A failed attempt of another exam with a retake wait: its countdown survives a reopening.
        auto other = makeExam("r2", QJsonArray{question(0, 2)}, 100, 0, 30);
        page->openExam(other);
        QVERIFY(page->run() != run);
        click(page->startButton());
        click(page->endButton());
        QVERIFY(!page->retakeLine()->isHidden());
        m_clock.advance(10);
        const QString retake = page->retakeLine()->text();
        QVERIFY(retake.endsWith(QStringLiteral("00:29:51")));
        page->hide();
        page->openExam(other);
        QVERIFY(page->isVisible());
        QCOMPARE(page->retakeLine()->text(), retake);
        QVERIFY(!page->retakeLine()->isHidden());
        QVERIFY(!page->resultLine()->isHidden());
        // A page built anew reads the retake row: the same time is left.
        auto fresh = newPage();
        fresh->openExam(other);
        QVERIFY(fresh->startButton()->isHidden());
        QVERIFY(fresh->retakeLine()->text().endsWith(QStringLiteral("00:29:50")));
    }

    // The busy button waits for the server and ignores clicks; a release outside is no click.
    void busyButton()
    {
        BLoad button(QStringLiteral("Start"));
        button.resize(200, 40);
        button.show();
        QSignalSpy clicked(&button, &BLoad::Clicked);
        click(&button);
        QCOMPARE(clicked.count(), 1);
        button.setBusy(true);
        QVERIFY(button.spinner()->isVisible());
        QCOMPARE(button.spinner()->size(), QSize(16, 16));
        click(&button);
        QCOMPARE(clicked.count(), 1);
        button.setBusy(false);
        QVERIFY(button.spinner()->isHidden());
        QTest::mousePress(&button, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        QTest::mouseRelease(&button, Qt::LeftButton, Qt::NoModifier, QPoint(500, 5));
        QCOMPARE(clicked.count(), 1);
    }

    // In the main area: the exam page replaces the other views and takes the course's data folder.
    void inTheMainArea()
    {
        WMain area;
        area.resize(700, 500);
        area.show();
        area.examView()->setClock(&m_clock);
        area.prepareCourse(m_data, QString());
        area.showText(QStringLiteral("text"));
        auto exam = makeExam("m1", QJsonArray{question(0, 2, QStringLiteral("wide.png"))});
        area.showExam(exam);
        QVERIFY(area.examView()->isVisible());
        QCOMPARE(area.examView()->size(), area.size());
        QVERIFY(area.textView()->isHidden());
        QVERIFY(area.examView()->questions().first()->image()); // the data folder came with the course
        area.showIdle();
        QVERIFY(area.examView()->isHidden());
    }
};

VL_TEST_MAIN(TestMExam)
#include "tst_mexam.moc"
