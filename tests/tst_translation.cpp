/*
 * Looks up message keys in the translation at :/qm/fa.qm through QCoreApplication::translate and
 * compares the results with the expected Persian text. A table feeds context, key and text to one
 * check, which loads the translation and installs it for a single lookup. A second test goes one
 * step further and fills the placeholders of a translated message. Both compare whole strings, so
 * a change of wording in a listed message needs the same change here.
 */
#include <QCoreApplication>
#include <QFile>
#include <QTranslator>

#include "tests/support/testenv.h"

// The Persian translation compiled into the resources resolves message keys by context.
class TestTranslation : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test pairs this table with keysResolve by the _data suffix and runs that test once per
    // row. The column names and types must match the QFETCH lines there.
    void keysResolve_data()
    {
        QTest::addColumn<QString>("context");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        QTest::newRow("db new") << "QObject" << "DB New." << QString::fromUtf8("نسخه دیتابیس جدیدتر از نسخه برنامه است.");
        QTest::newRow("db err") << "QObject" << "DB Err." << QString::fromUtf8("خطایی در باز کردن دیتابیس برنامه روی داد.");
        // The lookup only returns the text and fills nothing in, so %1 and %2 stand unchanged in
        // the expected string.
        QTest::newRow("engine download error") << "QObject" << "Error %1 while downloading from %2"
                                               << QString::fromUtf8("خطای %1 در دانلود از %2");
        QTest::newRow("dialog close") << "WDialog" << "Close" << QString::fromUtf8("بستن");
        QTest::newRow("message close") << "WMessage" << "Close" << QString::fromUtf8("بستن");
        QTest::newRow("message confirm") << "WMessage" << "Confirm" << QString::fromUtf8("تایید");
        QTest::newRow("window exam active") << "Win" << "Exam Active." << QString::fromUtf8("آزمون پایان نیافته است.");
        QTest::newRow("header tooltip") << "WHead" << "Always on Top" << QString::fromUtf8("نمایش روی پنجره های دیگر");
        QTest::newRow("footer tooltip") << "WFoot" << "Play/Pause" << QString::fromUtf8("پخش/توقف");
        QTest::newRow("loading help") << "MLoad" << "Network Help" << QString::fromUtf8("راهنمای مشکلات شبکه");
        QTest::newRow("courses title") << "SCourses" << "Courses List" << QString::fromUtf8("لیست دوره ها");
        QTest::newRow("course entry question") << "WCourse" << "Delete %1 Files?"
                                               << QString::fromUtf8("آیا از حذف فایل های %1 اطمینان دارید؟");
        // The markup is part of the message and is compared character by character. The two
        // adjacent literals join into one string with nothing between them.
        QTest::newRow("downloads notice html")
            << "SDownloads" << "Downloads Off."
            << QString::fromUtf8("<div style='margin-bottom:2px;'><b>دانلود شبانه غیرفعال است.</b></div><br>"
                                 "<div>برای فعال کردن دانلود شبانه در تنظیمات برنامه زمان شروع و پایان دانلود را تعیین نمایید.</div>");
        // The same key reads differently on a download row and in the error view.
        QTest::newRow("download row file open") << "WDownload" << "File Open %1." << QString::fromUtf8("خطای %1 حین باز کردن فایل روی داد.");
        QTest::newRow("error view file open") << "MError" << "File Open %1." << QString::fromUtf8("خطای %1 هنگام باز کردن فایل روی داد.");
        QTest::newRow("error view general copy") << "QObject" << "App Play %1." << QString::fromUtf8("خطای %1 حین پخش فایل روی داد.");
        QTest::newRow("exam button") << "MExam" << "Start Exam" << QString::fromUtf8("شروع آزمون");
        QTest::newRow("settings question") << "SSettings" << "Reset Database?"
                                           << QString::fromUtf8("ریست برنامه باعث حذف کلیه دوره های ثبت شده میشود ولی فایل ها حذف نمیشوند. آیا از ریست برنامه اطمینان دارید؟");
        QTest::newRow("lesson menu mark") << "WMedia" << "mark as done" << QString::fromUtf8("علامت گذاری به عنوان دیده شده");
        QTest::newRow("lesson menu unmark") << "WMedia" << "mark as not done" << QString::fromUtf8("علامت گذاری به عنوان دیده نشده");
        QTest::newRow("course progress") << "SCourse" << "%1 of %2 lessons done, %3 left"
                                         << QString::fromUtf8("%1 از %2 درس تمام شده، %3 باقی مانده");
        QTest::newRow("continue") << "WContinue" << "Continue" << QString::fromUtf8("ادامه");
        QTest::newRow("companion settings") << "SSettings" << "Course Companion" << QString::fromUtf8("همراه دوره");
        // translate() hands back the key when no translation is found, so here the expected text
        // equals the key.
        QTest::newRow("unknown key shows itself") << "QObject" << "No Such Key." << "No Such Key.";
        // The "exam button" row finds this same key under MExam; getting it back untranslated
        // under WHead shows that the context takes part in the match.
        QTest::newRow("key of another context shows itself") << "WHead" << "Start Exam" << "Start Exam";
    }
    void keysResolve()
    {
        QFETCH(QString, context);
        QFETCH(QString, key);
        QFETCH(QString, text);
        // Checked apart from load() so that a resource missing from the binary fails differently
        // from one that cannot be read.
        QVERIFY(QFile::exists(QStringLiteral(":/qm/fa.qm")));
        QTranslator translator;
        QVERIFY(translator.load(QStringLiteral(":/qm/fa.qm")));
        // The application does not take ownership. A failing QCOMPARE returns before
        // removeTranslator, but the destructor of QTranslator also takes it off the application,
        // so the next row starts without it.
        QCoreApplication::installTranslator(&translator);
        QCOMPARE(QCoreApplication::translate(context.toLatin1().constData(), key.toUtf8().constData()), text);
        QCoreApplication::removeTranslator(&translator);
    }

    // A key with a "<" and two placeholders survives the XML source and fills in order.
    void placeholdersFill()
    {
        QTranslator translator;
        QVERIFY(translator.load(QStringLiteral(":/qm/fa.qm")));
        QCoreApplication::installTranslator(&translator);
        // Each arg() replaces the lowest-numbered placeholder left: "D:" goes into %1, then 500
        // into %2.
        const QString text = QCoreApplication::translate("MError", "File Space %1 < %2.")
                                 .arg(QStringLiteral("D:"))
                                 .arg(500);
        // Removed ahead of the comparison, which returns early on failure; text is already a
        // finished string and no longer needs the translator.
        QCoreApplication::removeTranslator(&translator);
        QCOMPARE(text, QString::fromUtf8("در درایو D: حداقل 500 مگابایت فضا خالی کنید."));
    }
};

VL_TEST_MAIN(TestTranslation)
#include "tst_translation.moc"
