/*
 * Checks the message dialog over a visible parent window: its action must run on confirmation and
 * on no other way of closing, and its text, buttons, size and modality must be as laid out. Both
 * tests create the dialog on the heap, show it through setMessage() and close it without deleting
 * it themselves.
 */
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "tests/support/testenv.h"
#include "chrome/dialogs.h"

class TestDialogs : public QObject
{
    Q_OBJECT
private slots:
    void confirmationRunsActionOnlyOnConfirm_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("ran");
        QTest::newRow("confirm") << "confirm" << true;
        QTest::newRow("cancel") << "cancel" << false;
        QTest::newRow("window system close") << "close" << false;
        QTest::newRow("escape") << "escape" << false;
    }
    void confirmationRunsActionOnlyOnConfirm()
    {
        QFETCH(QString, how);
        QFETCH(bool, ran);
        QWidget parent;
        parent.resize(800, 600);
        parent.show();
        bool actionRan = false;
        // The pointer turns null when the dialog is destroyed, so the test can watch it delete
        // itself without touching a dead object.
        QPointer<WMessage> message = new WMessage(&parent);
        QPushButton *confirm = message->addAction(QStringLiteral("Confirm"), [&] { actionRan = true; });
        // This also shows the dialog; there is no separate show() before the visibility check.
        message->setMessage(QStringLiteral("Remove File?"), QStringLiteral("Cancel"));
        QVERIFY(message->isVisible());
        QVERIFY(message->isModal());
        // "Cancel" comes first, then "Confirm".
        QCOMPARE(message->buttons()->itemAt(0)->widget(), message->closeButton());
        QCOMPARE(message->buttons()->itemAt(1)->widget(), confirm);

        if (how == QLatin1String("confirm"))
            confirm->click();
        else if (how == QLatin1String("cancel"))
            message->closeButton()->click();
        else if (how == QLatin1String("close"))
            message->close();
        else
            QTest::keyClick(message.data(), Qt::Key_Escape);
        // Deletion may need the event loop, so this waits for it. Checking the flag afterwards
        // also catches an action that runs late.
        QTRY_VERIFY(message.isNull());
        QCOMPARE(actionRan, ran);
    }

    void messageLayoutAndPlacement()
    {
        QWidget parent;
        parent.setGeometry(100, 100, 801, 601);
        parent.show();
        auto *message = new WMessage(&parent);
        QVERIFY(message->windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(message->minimumSize(), QSize(330, 100));
        QCOMPARE(message->windowModality(), Qt::ApplicationModal);
        // 200 times 5 characters gives 1000, far too much for one line, so the label has to wrap.
        const QString longText = QStringLiteral("word ").repeated(200);
        message->setMessage(longText, QStringLiteral("Close"));
        QCOMPARE(message->label()->text(), QStringLiteral("<div>") + longText + QStringLiteral("</div>"));
        QVERIFY(message->label()->wordWrap());
        QCOMPARE(message->layout()->itemAt(0)->widget(), message->label());
        // The height is fixed when shown, tall enough for the wrapped text.
        QCOMPARE(message->minimumHeight(), message->maximumHeight());
        QCOMPARE(message->height(), message->minimumHeight());
        // Twice the minimum height of 100, so the dialog really grew with its text.
        QVERIFY(message->height() > 200);
        message->close();
    }
};

VL_TEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
