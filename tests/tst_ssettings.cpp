// The settings page: every control shows the stored value and writes a change at once; the
// night window's From/Till rules reach the download queue; "Reset Database" deletes only the
// database and starts the program again.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSqlQuery>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTranslator>

#include "core/config.h"
#include "core/database.h"
#include "chrome/wslider.h"
#include "core/downloadqueue.h"
#include "settings/ssettings.h"
#include "tests/support/schedulerclock.h"
#include "tests/support/testenv.h"
#include "chrome/dialogs.h"

namespace {
QString stored(const QString &key)
{
    QSqlQuery q;
    q.prepare(QStringLiteral("SELECT val FROM configs WHERE key=?"));
    q.addBindValue(key);
    return q.exec() && q.next() ? q.value(0).toString() : QString();
}

void store(const QString &key, const QString &value)
{
    QSqlQuery q;
    q.prepare(QStringLiteral("REPLACE INTO configs (key, val) VALUES (?, ?)"));
    q.addBindValue(key);
    q.addBindValue(value);
    q.exec();
}

// Scrolls the page to the control, as the user does before clicking it.
void showInPage(QWidget *control)
{
    for (QWidget *w = control->parentWidget(); w; w = w->parentWidget()) {
        if (auto *scroll = qobject_cast<QScrollArea *>(w)) {
            scroll->ensureWidgetVisible(control);
            break;
        }
    }
}

// A click where the user clicks a check box: on its indicator (the rest of a wide row is empty).
void clickBox(QCheckBox *box)
{
    showInPage(box);
    QStyleOptionButton option;
    option.initFrom(box);
    const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, indicator.center());
}

QStringList items(const QComboBox *box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}
} // namespace

class TestSSettings : public QObject
{
    Q_OBJECT
    QTranslator m_translator;
    std::unique_ptr<DownloadQueue> m_queue;

    // The page built from what is stored now.
    std::unique_ptr<SSettings> makePage()
    {
        Config::instance()->load();
        auto page = std::make_unique<SSettings>(m_queue.get());
        page->setRestart([] {});
        page->resize(350, 560);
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
        QSqlQuery().exec(QStringLiteral("DELETE FROM configs WHERE key <> 'ver'"));
        m_queue = std::make_unique<DownloadQueue>(std::make_unique<vltest::ManualSchedulerClock>(
            QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC)));
        m_queue->setWindow(3, 4); // something the page must replace
    }

    void cleanup() { m_queue.reset(); }

    // Choosing a start hour offers the end hours after it and keeps a stored end that still fits.
    void fromTill_data()
    {
        QTest::addColumn<QString>("storedTill");
        QTest::addColumn<int>("from");
        QTest::addColumn<QStringList>("offered");
        QTest::addColumn<int>("till");
        QTest::newRow("22 with till 10") << "10" << 22 << QStringList{"23", "24"} << 23;
        QStringList six;
        for (int h = 6; h <= 24; ++h)
            six << QString::number(h);
        QTest::newRow("5 with till 20") << "20" << 5 << six << 20;
        QTest::newRow("23 with nothing stored") << QString() << 23 << QStringList{"24"} << 24;
    }
    void fromTill()
    {
        QFETCH(QString, storedTill);
        QFETCH(int, from);
        QFETCH(QStringList, offered);
        QFETCH(int, till);
        if (!storedTill.isEmpty())
            store(QStringLiteral("dltill"), storedTill);
        auto page = makePage();
        QVERIFY(m_queue->off()); // nothing stored: the page turned the queue off
        QVERIFY(!page->tillGroup()->isVisible());
        page->fromBox()->setCurrentIndex(page->fromBox()->findText(QString::number(from)));
        QVERIFY(page->tillGroup()->isVisible());
        QCOMPARE(items(page->tillBox()), offered);
        QCOMPARE(page->tillBox()->currentText(), QString::number(till));
        QCOMPARE(stored(QStringLiteral("dlfrom")), QString::number(from));
        QCOMPARE(stored(QStringLiteral("dltill")), QString::number(till));
        QCOMPARE(m_queue->fromHour(), from);
        QCOMPARE(m_queue->tillHour(), till);
        // A new end hour goes to the queue with the start in force.
        page->tillBox()->setCurrentIndex(page->tillBox()->count() - 1);
        QCOMPARE(stored(QStringLiteral("dltill")), QStringLiteral("24"));
        QCOMPARE(m_queue->tillHour(), 24);
        QCOMPARE(m_queue->fromHour(), from);
    }

    // The stored window reaches the queue when the page is built; "Off" hides Till and its
    // warning, turns the queue off and keeps the stored end hour.
    void offKeepsTill()
    {
        store(QStringLiteral("dlfrom"), QStringLiteral("5"));
        store(QStringLiteral("dltill"), QStringLiteral("20"));
        auto page = makePage();
        QCOMPARE(page->fromBox()->currentText(), QStringLiteral("5"));
        QCOMPARE(page->tillBox()->currentText(), QStringLiteral("20"));
        QCOMPARE(m_queue->fromHour(), 5);
        QCOMPARE(m_queue->tillHour(), 20);
        page->fromBox()->setCurrentIndex(0);
        QCOMPARE(page->fromBox()->currentText(), QStringLiteral("غیرفعال"));
        QVERIFY(!page->tillGroup()->isVisible());
        QVERIFY(m_queue->off());
        QCOMPARE(page->fromHour(), -1);
        QCOMPARE(stored(QStringLiteral("dlfrom")), QStringLiteral("-1"));
        QCOMPARE(stored(QStringLiteral("dltill")), QStringLiteral("20"));
    }

    // The buffer label follows the drag; only the release writes the setting.
    void bufferWritesOnRelease()
    {
        store(QStringLiteral("pcache"), QStringLiteral("2"));
        auto page = makePage();
        QCOMPARE(page->bufferLabel()->text(), QStringLiteral("بافر 2MB"));
        page->bufferSlider()->setSliderDown(true);
        page->bufferSlider()->setValue(40);
        QCOMPARE(page->bufferLabel()->text(), QStringLiteral("بافر 40MB"));
        QCOMPARE(stored(QStringLiteral("pcache")), QStringLiteral("2"));
        QCOMPARE(Config::instance()->pcache.load(), 2);
        page->bufferSlider()->setValue(41);
        page->bufferSlider()->setSliderDown(false); // the release
        QCOMPARE(stored(QStringLiteral("pcache")), QStringLiteral("41"));
        QCOMPARE(Config::instance()->pcache.load(), 41);
    }

    // A device that is no longer there leaves the box on its first entry and the setting as stored.
    void goneDeviceKept()
    {
        store(QStringLiteral("adevice"), QStringLiteral("Gone \"USB\" Device"));
        auto page = makePage();
        QCOMPARE(page->deviceBox()->currentIndex(), 0);
        QCOMPARE(page->deviceBox()->currentText(), Config::defaultDevice());
        QCOMPARE(stored(QStringLiteral("adevice")), QStringLiteral("Gone \"USB\" Device"));
        QCOMPARE(Config::instance()->adevice(), QStringLiteral("Gone \"USB\" Device"));
    }

    // Each control shows what is stored and writes a change at once.
    void controlsWrite()
    {
        store(QStringLiteral("vquality"), QStringLiteral("2"));
        store(QStringLiteral("arate"), QStringLiteral("22050"));
        store(QStringLiteral("asample"), QStringLiteral("Int32"));
        store(QStringLiteral("pcont"), QStringLiteral("1"));
        auto page = makePage();
        QVERIFY(page->qualityButton(2)->isChecked());
        QCOMPARE(page->sampleRateBox()->currentText(), QStringLiteral("22050"));
        QCOMPARE(page->sampleTypeBox()->currentText(), QStringLiteral("Int32"));
        QVERIFY(page->continueBox()->isChecked());
        QVERIFY(!page->focusPauseBox()->isChecked());

        clickBox(page->continueBox());
        QCOMPARE(stored(QStringLiteral("pcont")), QStringLiteral("0"));
        clickBox(page->focusPauseBox());
        QCOMPARE(stored(QStringLiteral("ppause")), QStringLiteral("1"));
        clickBox(page->lowBox());
        QCOMPARE(stored(QStringLiteral("vlow")), QStringLiteral("1"));
        QVERIFY(Config::instance()->vlow.load());
        clickBox(page->monoBox());
        QCOMPARE(stored(QStringLiteral("amono")), QStringLiteral("1"));
        showInPage(page->qualityButton(3));
        QTest::mouseClick(page->qualityButton(3), Qt::LeftButton);
        QCOMPARE(stored(QStringLiteral("vquality")), QStringLiteral("3"));
        page->sampleRateBox()->setCurrentText(QStringLiteral("Auto"));
        QCOMPARE(stored(QStringLiteral("arate")), QStringLiteral("0"));
        page->sampleRateBox()->setCurrentText(QStringLiteral("44100"));
        QCOMPARE(stored(QStringLiteral("arate")), QStringLiteral("44100"));
        page->sampleTypeBox()->setCurrentText(QStringLiteral("Float"));
        QCOMPARE(stored(QStringLiteral("asample")), QStringLiteral("Float"));
    }

    // The companion's switches: a group after the audio settings, each on until turned off,
    // each writing its own configs key; a stored "0" shows unchecked.
    void companionSwitches()
    {
        store(QStringLiteral("crewind"), QStringLiteral("0"));
        auto page = makePage();
        const char *const keys[] = {"ccontinue", "ccoverage", "crewind", "cspeed"};
        auto *form = page->monoBox()->parentWidget()->layout();
        for (int i = 0; i < SSettings::CompanionSwitches; ++i) {
            QCheckBox *box = page->companionBox(i);
            QVERIFY(box);
            // Below every earlier row, above "Reset Database".
            QVERIFY(form->indexOf(box) > form->indexOf(page->monoBox()));
            QVERIFY(form->indexOf(box) < form->indexOf(page->resetButton()));
            const bool wasOn = i != SSettings::RewindSwitch;
            QCOMPARE(box->isChecked(), wasOn);
            clickBox(box);
            QCOMPARE(stored(QLatin1String(keys[i])), wasOn ? QStringLiteral("0") : QStringLiteral("1"));
        }
        // Persian on the page.
        QCOMPARE(page->companionBox(SSettings::SpeedSwitch)->text(), QString::fromUtf8("به خاطر سپردن سرعت پخش هر دوره"));
    }

    // "Render Video Using GPU" shows its warning and the interface row; another interface
    // shows that it takes effect after a restart.
    void gpuGroup()
    {
        auto page = makePage();
        QVERIFY(!page->gpuGroup()->isVisible());
        clickBox(page->gpuBox());
        QVERIFY(page->gpuGroup()->isVisible());
        QCOMPARE(stored(QStringLiteral("vgpu")), QStringLiteral("1"));
        QVERIFY(!Config::instance()->painter());
        QVERIFY(!page->apiWarning()->isVisible());
        page->apiBox()->setCurrentText(QStringLiteral("OpenGL"));
        QVERIFY(page->apiWarning()->isVisible());
        QCOMPARE(stored(QStringLiteral("vapi")), QStringLiteral("OpenGL"));
        clickBox(page->gpuBox());
        QVERIFY(!page->gpuGroup()->isVisible());
        QCOMPARE(stored(QStringLiteral("vgpu")), QStringLiteral("0"));
    }

    // "Reset Database" asks first; on "Confirm" only vl5.db goes, and the program starts again.
    void resetDatabase()
    {
        const QString folder = vltest::scratchDir(QStringLiteral("course"));
        QFile lesson(QDir(folder).filePath(QStringLiteral("0123456789abcdef01234567.velt")));
        QVERIFY(lesson.open(QIODevice::WriteOnly));
        lesson.write("lesson bytes");
        lesson.close();
        const QString other = QDir(databaseFolder()).filePath(QStringLiteral("vl4.db"));
        QFile old(other);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.close();

        auto page = makePage();
        int restarts = 0;
        page->setRestart([&restarts] { ++restarts; });
        showInPage(page->resetButton());
        QTest::mouseClick(page->resetButton(), Qt::LeftButton);
        WMessage *message = page->findChild<WMessage *>();
        QVERIFY(message);
        QCOMPARE(message->label()->text(),
                 QStringLiteral("<div>ریست برنامه باعث حذف کلیه دوره های ثبت شده میشود ولی فایل ها حذف نمیشوند. آیا از ریست "
                                "برنامه اطمینان دارید؟</div>"));
        QCOMPARE(message->closeButton()->text(), QStringLiteral("انصراف"));
        QPushButton *confirm = nullptr;
        for (QPushButton *b : message->findChildren<QPushButton *>()) {
            if (b->text() == QStringLiteral("تایید"))
                confirm = b;
        }
        QVERIFY(confirm);
        QVERIFY(QFile::exists(databasePath()));
        QTest::mouseClick(confirm, Qt::LeftButton);
        QCOMPARE(restarts, 1);
        QVERIFY(!QFile::exists(databasePath()));
        QVERIFY(QFile::exists(other));
        QVERIFY(lesson.exists());
        QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 1);
        m_queue.reset();
        QCOMPARE(openDatabase(), int(DbOk)); // a first start again
    }
};

VL_TEST_MAIN(TestSSettings)
#include "tst_ssettings.moc"
