// The window's check for a newer program against the reference download server.
#include <QApplication>
#include <QJsonObject>
#include <QLabel>

#include "core/database.h"
#include "chrome/wmain.h"
#include "tests/support/refserver.h"
#include "tests/support/testenv.h"
#include "views/merror.h"
#include "tests/support/winparts.h"
#include "window/win.h"
#include "library/wside.h"

namespace {
// A reply of the local server arrives well within this.
constexpr int kReplyTimeoutMs = 20000;
}

// Each data row starts a fresh Win against the one shared server, checks the request it sends,
// then checks what the error view and the side panel show for the answer.
class TestWinUpdate : public QObject
{
    Q_OBJECT
    vltest::RefServer m_server;

private slots:
    void initTestCase()
    {
        // A skip in initTestCase also skips every test function of the class, so no row runs
        // without the server.
        if (!vltest::RefServer::available())
            QSKIP("needs the test network namespace (run scripts/test.sh)");
        QCOMPARE(openDatabase(), int(DbOk));
        QVERIFY2(m_server.start(vltest::scratchDir(QStringLiteral("content"))), qPrintable(m_server.errorString()));
    }

    void updateCheck_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("code");
        // The request below reports v=24. With "10-25" that lies within the pair and gives the
        // notice, code 1; with "25-30" it is below the first number and gives 550; with "0-24" it
        // equals the second and nothing shows.
        QTest::newRow("newer, still supported") << QByteArray("10-25") << 1;
        QTest::newRow("newer, required") << QByteArray("25-30") << 550;
        QTest::newRow("this version is the newest") << QByteArray("0-24") << 0;
        QTest::newRow("three parts") << QByteArray("1-2-30") << 0;
    }
    void updateCheck()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, code);
        // The wait below ends on any recorded request and first() reads the oldest, so requests
        // left from an earlier row would be checked instead of this window's.
        QVERIFY(m_server.reset());
        QVERIFY(m_server.setUpdateAnswer(answer));
        Win win(vltest::winParts());
        // The check is the one request of a window at start-up without an outbox.
        QTRY_VERIFY_WITH_TIMEOUT(!m_server.requests().isEmpty(), kReplyTimeoutMs);
        const QJsonObject request = m_server.requests().first().toObject();
        QCOMPARE(request.value(QStringLiteral("scheme")).toString(), QStringLiteral("https"));
        QCOMPARE(request.value(QStringLiteral("host")).toString(), QStringLiteral("files.veltorin.test"));
        QCOMPARE(request.value(QStringLiteral("path")).toString(), QStringLiteral("/players/"));
        QCOMPARE(request.value(QStringLiteral("query")).toString(), QStringLiteral("p=1&v=24"));
        MError *error = win.mainArea()->errorView();
        if (code == 0) {
            QTest::qWait(300); // the answer has arrived by now; nothing may show
            QVERIFY(error->isHidden());
            QVERIFY(!win.side()->isHidden());
            return;
        }
        // A recorded request does not mean the window has handled the reply, hence a second wait.
        QTRY_VERIFY_WITH_TIMEOUT(!error->isHidden(), kReplyTimeoutMs);
        QCOMPARE(error->messageLabel()->text(), MError::row(code, 0, QString()).message);
        // Only the required update takes the side panel away; with code 1 it stays visible beside
        // the message.
        QCOMPARE(win.side()->isHidden(), code == 550);
    }
};

VL_TEST_MAIN(TestWinUpdate)
#include "tst_winupdate.moc"
