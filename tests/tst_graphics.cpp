#include <QCoreApplication>
#include <QProcess>
#include <QSqlQuery>

#include "core/database.h"
#include "core/graphics.h"
#include "tests/support/testenv.h"

// The graphics interface choice must be applied before the application object exists, so
// each case runs in a child process of this test that stops right after applying it.
class TestGraphics : public QObject
{
    Q_OBJECT
private slots:
    void choices_data()
    {
        QTest::addColumn<QString>("stored"); // empty: no row
        QTest::addColumn<QString>("expected");
        QTest::newRow("no row") << QString() << "env= gles=0 desktop=0";
        QTest::newRow("auto") << "Auto" << "env= gles=0 desktop=0";
        QTest::newRow("opengl") << "OpenGL" << "env= gles=0 desktop=1";
        QTest::newRow("d3d11") << "D3D11" << "env=d3d11 gles=1 desktop=0";
        QTest::newRow("d3d9") << "D3D9" << "env=d3d9 gles=1 desktop=0";
        QTest::newRow("wrong case") << "opengl" << "env= gles=0 desktop=0";
        QTest::newRow("unknown") << "Vulkan" << "env= gles=0 desktop=0";
    }
    void choices()
    {
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        QCOMPARE(openDatabase(), int(DbOk));
        QSqlQuery().exec(QStringLiteral("DELETE FROM configs WHERE key='vapi'"));
        if (!stored.isEmpty()) {
            QSqlQuery q;
            q.prepare(QStringLiteral("INSERT INTO configs (key, val) VALUES ('vapi', ?)"));
            q.addBindValue(stored);
            QVERIFY(q.exec());
        }
        vltest::closeDatabase();
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QT_ANGLE_PLATFORM"));
        env.insert(QStringLiteral("VELTORIN_GRAPHICS_CHILD"), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), QStringList());
        QVERIFY(child.waitForFinished(20000));
        QCOMPARE(QString::fromLatin1(child.readAllStandardOutput()).trimmed(), expected);
    }

    // Without a usable database the lookup finds nothing and Qt chooses.
    void noDatabase()
    {
        vltest::closeDatabase();
        applyGraphicsInterface();
        QVERIFY(!QCoreApplication::testAttribute(Qt::AA_UseOpenGLES));
    }
};

int main(int argc, char *argv[])
{
    QCoreApplication::setApplicationName(QStringLiteral("Veltorin"));
    if (qEnvironmentVariableIsSet("VELTORIN_GRAPHICS_CHILD")) {
        // The start-up order: database, then the choice, before any application object.
        openDatabase();
        applyGraphicsInterface();
        printf("env=%s gles=%d desktop=%d\n", qgetenv("QT_ANGLE_PLATFORM").constData(),
               int(QCoreApplication::testAttribute(Qt::AA_UseOpenGLES)),
               int(QCoreApplication::testAttribute(Qt::AA_UseDesktopOpenGL)));
        return 0;
    }
    vltest::wipeDataFolder();
    QTEST_MAIN_IMPL(TestGraphics)
}
#include "tst_graphics.moc"
