#include <QCoreApplication>
#include <QFile>
#include <QTranslator>

#include "tests/support/testenv.h"

// The Persian translation compiled into the resources resolves message keys by context.
class TestTranslation : public QObject
{
    Q_OBJECT
private slots:
    void keysResolve_data()
    {
        QTest::addColumn<QString>("context");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        QTest::newRow("db new") << "QObject" << "DB New." << QString::fromUtf8("نسخه دیتابیس جدیدتر از نسخه برنامه است.");
        QTest::newRow("db err") << "QObject" << "DB Err." << QString::fromUtf8("خطایی در باز کردن دیتابیس برنامه روی داد.");
        QTest::newRow("dialog close") << "WDialog" << "Close" << QString::fromUtf8("بستن");
        QTest::newRow("message close") << "WMessage" << "Close" << QString::fromUtf8("بستن");
        QTest::newRow("unknown key shows itself") << "QObject" << "No Such Key." << "No Such Key.";
    }
    void keysResolve()
    {
        QFETCH(QString, context);
        QFETCH(QString, key);
        QFETCH(QString, text);
        QVERIFY(QFile::exists(QStringLiteral(":/qm/fa.qm")));
        QTranslator translator;
        QVERIFY(translator.load(QStringLiteral(":/qm/fa.qm")));
        QCoreApplication::installTranslator(&translator);
        QCOMPARE(QCoreApplication::translate(context.toLatin1().constData(), key.toUtf8().constData()), text);
        QCoreApplication::removeTranslator(&translator);
    }
};

VL_TEST_MAIN(TestTranslation)
#include "tst_translation.moc"
