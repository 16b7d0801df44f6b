// The downloads page: its notices, rows, error icons with their tool tips, the reset button
// and the four pictures of the pause button, driven by the real queue on a test clock.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTextDocument>
#include <QTextBlock>
#include <QTranslator>

#include "core/database.h"
#include "chrome/bbutton.h"
#include "library/sdownloads.h"
#include "library/wdownload.h"
#include "tests/support/schedulerclock.h"
#include "tests/support/testenv.h"
#include "views/mload.h"

namespace {
const QByteArray kLid = QByteArray::fromHex("0a0b0c0d0e0f101112131415");
// No course of this key is in the library: its entries fail at once with a state of their own.
const QByteArray kGoneCid = QByteArray::fromHex("1a1b1c1d1e1f202122232425");

QByteArray mid(int n)
{
    return QByteArray::fromHex("2000000000000000000000") + char(n);
}

QDateTime at(const QString &time)
{
    return QDateTime(QDate(2026, 3, 1), QTime::fromString(time, QStringLiteral("HH:mm")), Qt::UTC);
}
} // namespace

class TestSDownloads : public QObject
{
    Q_OBJECT
    QTranslator m_translator;

    std::unique_ptr<SDownloads> makePage(const QDateTime &start, vltest::ManualSchedulerClock **clock = nullptr)
    {
        auto owned = std::make_unique<vltest::ManualSchedulerClock>(start);
        if (clock)
            *clock = owned.get();
        auto page = std::make_unique<SDownloads>(nullptr, std::move(owned));
        page->resize(350, 500);
        page->show();
        return page;
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(openDatabase(), int(DbOk));
        QVERIFY(m_translator.load(QStringLiteral(":/qm/fa.qm")));
        QApplication::installTranslator(&m_translator);
    }

    void init()
    {
        QSqlQuery().exec(QStringLiteral("DELETE FROM downloads"));
    }

    // First start: nothing queued and night downloads off shows both notices and no pause.
    void startEmptyAndOff()
    {
        auto page = makePage(at("12:00"));
        QVERIFY(page->offNotice()->isVisible());
        QVERIFY(page->emptyNotice()->isVisible());
        QVERIFY(page->rows().isEmpty());
        QVERIFY(!page->pauseButton()->isVisible());
        QVERIFY(!page->resetButton()->isVisible());
        QVERIFY(page->offNotice()->text().contains(QStringLiteral("دانلود شبانه غیرفعال است.")));
        QVERIFY(page->emptyNotice()->text().contains(QStringLiteral("فایلی به لیست دانلود اضافه نشده است.")));
        // Each notice is two lines, the bold one over its hint: no empty paragraph between.
        for (QLabel *notice : {page->offNotice(), page->emptyNotice()}) {
            QTextDocument shown;
            shown.setHtml(notice->text());
            QStringList blocks;
            for (QTextBlock b = shown.begin(); b.isValid(); b = b.next())
                blocks.append(b.text());
            QCOMPARE(blocks.size(), 2);
            QVERIFY2(!blocks.first().trimmed().isEmpty() && !blocks.last().trimmed().isEmpty(), qPrintable(blocks.join(QLatin1Char('|'))));
        }
        // Turning the window on hides the off notice and brings the pause button.
        page->setWindow(1, 5);
        QVERIFY(!page->offNotice()->isVisible());
        QVERIFY(page->pauseButton()->isVisible());
    }

    // Rows appear at the end as lessons are added, and go with their delete buttons; the empty
    // notice follows the queue. A queue stored before starts with its rows in order.
    void rowsFollowTheQueue()
    {
        {
            auto page = makePage(at("12:00"));
            QVERIFY(page->addEntry(kLid, kGoneCid, mid(1), false, 1000, QStringLiteral("First lesson")));
            QVERIFY(!page->emptyNotice()->isVisible());
            QVERIFY(page->addEntry(kLid, kGoneCid, mid(2), false, 1000, QStringLiteral("Second lesson")));
            QCOMPARE(page->rows().size(), 2);
            QCOMPARE(page->rows().last()->nameLabel()->text(), QStringLiteral("Second lesson"));
        }
        auto page = makePage(at("12:00"));
        QCOMPARE(page->rows().size(), 2);
        QVERIFY(!page->emptyNotice()->isVisible());
        QCOMPARE(page->rows().first()->nameLabel()->text(), QStringLiteral("First lesson"));
        QTest::mouseClick(page->rows().first()->deleteButton(), Qt::LeftButton);
        QCOMPARE(page->rows().size(), 1);
        QTest::mouseClick(page->rows().first()->deleteButton(), Qt::LeftButton);
        QVERIFY(page->rows().isEmpty());
        QVERIFY(page->emptyNotice()->isVisible());
        QSqlQuery count(QStringLiteral("SELECT COUNT(*) FROM downloads"));
        QVERIFY(count.next());
        QCOMPARE(count.value(0).toInt(), 0);
    }

    // The night's account stands at the top of the page, in the program's language, from one
    // start to the next until the student dismisses it; then it is gone for good. Names that
    // look like markup are shown as written.
    void nightReport()
    {
        QSqlQuery store;
        store.prepare(QStringLiteral("REPLACE INTO configs (key, val) VALUES ('dlreport', ?)"));
        store.addBindValue(QByteArray(
            "{\"night\":1,\"done\":[{\"name\":\"<b>Lesson 1</b>\"}],\"failed\":[{\"name\":\"Lesson 2\",\"state\":1,\"detail\":0},"
            "{\"name\":\"Lesson 3\",\"state\":503,\"detail\":0}],\"partial\":[{\"name\":\"Lesson 4\",\"percent\":40}]}"));
        QVERIFY(store.exec());
        {
            auto page = makePage(at("12:00"));
            QVERIFY(page->reportPanel()->isVisible());
        }
        auto page = makePage(at("12:00"));
        QVERIFY(page->reportPanel()->isVisible());
        QTextDocument shown;
        shown.setHtml(page->reportLabel()->text());
        const QString text = shown.toPlainText();
        QVERIFY2(text.contains(QStringLiteral("گزارش دانلود شب گذشته")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("دانلود کامل شد: <b>Lesson 1</b>")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Lesson 2 (فضای دیسک برای ذخیره فایل کافی نبود.)")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Lesson 3 (خطای 503 سرور)")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("نیمه‌کاره ماند: Lesson 4 40%")), qPrintable(text));
        QTest::mouseClick(page->dismissButton(), Qt::LeftButton);
        QVERIFY(!page->reportPanel()->isVisible());
        auto again = makePage(at("12:00"));
        QVERIFY(!again->reportPanel()->isVisible());
    }

    // A metered connection is said on the page only while night downloads are on, with the
    // student's way past it; allowed once, the notice goes.
    void meteredNotice()
    {
        auto page = makePage(at("12:00"));
        QVERIFY(!page->reportPanel()->isVisible());
        page->queue()->setMetered(true);
        QVERIFY(!page->meteredNotice()->isVisible()); // off: nothing would download anyway
        page->setWindow(1, 5);
        QVERIFY(page->meteredNotice()->isVisible());
        QVERIFY(page->meteredNotice()->findChild<QLabel *>()->text().contains(QStringLiteral("اتصال اینترنت حجمی است.")));
        QTest::mouseClick(page->allowOnceButton(), Qt::LeftButton);
        QVERIFY(!page->meteredNotice()->isVisible());
        QVERIFY(!page->queue()->meteredBlocks());
    }

    // The error icon's tool tip says what went wrong, in the program's language.
    void errorIcon_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("detail");
        QTest::addColumn<bool>("icon");
        QTest::addColumn<QString>("tip");
        QTest::addColumn<QString>("reason"); // said in the row itself: a full disk
        const QString full = QStringLiteral("فضای دیسک برای ذخیره فایل کافی نبود.");
        QTest::newRow("no space") << 1 << 0 << true << full << full;
        QTest::newRow("open 5") << 2 << 5 << true << QStringLiteral("خطای 5 حین باز کردن فایل روی داد.") << QString();
        QTest::newRow("write 4: the volume is full") << 3 << 4 << true << QStringLiteral("خطای 4 حین نوشتن فایل روی داد.") << full;
        QTest::newRow("write 2") << 3 << 2 << true << QStringLiteral("خطای 2 حین نوشتن فایل روی داد.") << QString();
        QTest::newRow("course gone") << 4 << 0 << true << QStringLiteral("دوره این فایل دیگر در لیست دوره ها نیست؛ این دانلود را حذف کنید یا دوره را دوباره اضافه کنید.") << QString();
        QTest::newRow("498") << 498 << 0 << true << QStringLiteral("دانلود این حساب محدود شده است. برای اطلاعات بیشتر با پشتیبانی تماس بگیرید.") << QString();
        QTest::newRow("499") << 499 << 0 << true
                             << QStringLiteral("دسترسی به این مطلب به یکی از دلایل پشت سر نگذاشتن آزمون پیش نیاز، عدم پرداخت اقساط یا ... ممکن نیست. برای اطلاعات بیشتر با پشتیبانی تماس بگیرید.") << QString();
        QTest::newRow("503: the icon alone") << 503 << 0 << true << QString() << QString();
        QTest::newRow("interrupted: no icon") << -1 << 0 << false << QString() << QString();
    }
    void errorIcon()
    {
        QFETCH(int, state);
        QFETCH(int, detail);
        QFETCH(bool, icon);
        QFETCH(QString, tip);
        QFETCH(QString, reason);
        QWidget holder;
        DownloadEntry e;
        e.id = 1;
        e.name = QStringLiteral("Lesson");
        auto *row = new WDownload(e, &holder);
        holder.show();
        row->setBusy();
        QVERIFY(row->spinner()->isVisible());
        row->setState(state, detail);
        QVERIFY(!row->spinner()->isVisible());
        QCOMPARE(row->errorIcon() && row->errorIcon()->isVisible(), icon);
        if (icon)
            QCOMPARE(row->errorIcon()->toolTip(), tip);
        // The words the row shows besides its name and progress.
        auto said = [row] {
            QStringList out;
            for (QLabel *label : row->findChildren<QLabel *>())
                if (label->isVisible() && label != row->nameLabel() && label != row->progressLabel() && !label->text().isEmpty())
                    out << label->text();
            return out;
        };
        QCOMPARE(said(), reason.isEmpty() ? QStringList() : QStringList{reason});
        // A new transfer of the row hides the icon (and the words) again.
        row->setBusy();
        QVERIFY(!row->errorIcon() || !row->errorIcon()->isVisible());
        QCOMPARE(said(), QStringList());
    }

    // A row whose transfer the student paused shows a pause mark where its spinner was; the
    // percentage keeps its place; the next transfer, or taking the pause back, removes it.
    void pausedRow()
    {
        QWidget holder;
        holder.resize(350, 40);
        DownloadEntry e;
        e.id = 1;
        e.name = QStringLiteral("Lesson");
        auto *row = new WDownload(e, &holder);
        row->resize(350, 30);
        holder.show();
        row->setBusy();
        row->setProgress(42);
        QApplication::processEvents();
        const QRect progress = row->progressLabel()->geometry();
        row->setPaused(true);
        row->setState(-1, 0); // the interrupted transfer's report lands after the pause
        QApplication::processEvents();
        QVERIFY(row->pausedShown());
        QVERIFY(!row->spinner()->isVisible());
        QCOMPARE(row->progressLabel()->text(), QStringLiteral("42%"));
        QCOMPARE(row->progressLabel()->geometry(), progress);
        row->setBusy();
        QVERIFY(!row->pausedShown());
        QVERIFY(row->spinner()->isVisible());
        row->setPaused(true);
        row->setPaused(false);
        QVERIFY(!row->pausedShown());
    }

    // "Reset Errors" hides every error icon and itself; rows that fail again get them back.
    void resetErrors()
    {
        vltest::ManualSchedulerClock *clock;
        auto page = makePage(at("02:00"), &clock);
        QVERIFY(page->addEntry(kLid, kGoneCid, mid(1), false, 1000, QStringLiteral("One")));
        QVERIFY(page->addEntry(kLid, kGoneCid, mid(2), false, 1000, QStringLiteral("Two")));
        page->setWindow(1, 5); // open: both are tried, and their course is not in the library
        QVERIFY(page->resetButton()->isVisible());
        for (WDownload *row : page->rows())
            QTRY_VERIFY(row->errorIcon() && row->errorIcon()->isVisible());
        QTest::mouseClick(page->pauseButton(), Qt::LeftButton);
        QTest::mouseClick(page->resetButton(), Qt::LeftButton);
        QVERIFY(!page->resetButton()->isVisible());
        for (WDownload *row : page->rows()) {
            QVERIFY(!row->errorIcon()->isVisible());
            QCOMPARE(row->state(), 0);
        }
        QTest::mouseClick(page->pauseButton(), Qt::LeftButton);
        QVERIFY(page->resetButton()->isVisible());
        for (WDownload *row : page->rows())
            QVERIFY(row->errorIcon()->isVisible());
    }

    // The pause button's four pictures: window closed or open, paused or not.
    void pauseIcons()
    {
        vltest::ManualSchedulerClock *clock;
        auto page = makePage(at("12:00"), &clock);
        page->setWindow(1, 5);
        QCOMPARE(page->pauseIconName(), QStringLiteral("pause"));
        QTest::mouseClick(page->pauseButton(), Qt::LeftButton);
        QCOMPARE(page->pauseIconName(), QStringLiteral("play"));
        clock->fireNow();
        QCOMPARE(page->pauseIconName(), QStringLiteral("play_on"));
        QTest::mouseClick(page->pauseButton(), Qt::LeftButton);
        QCOMPARE(page->pauseIconName(), QStringLiteral("pause_on"));
        page->setWindow(-1, 0);
        QVERIFY(!page->pauseButton()->isVisible());
        QVERIFY(page->offNotice()->isVisible());
    }
};

VL_TEST_MAIN(TestSDownloads)
#include "tst_sdownloads.moc"
