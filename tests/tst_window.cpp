/*
 * Drives a real window with synthetic keys, clicks, wheel turns and resizes, then reads back what
 * its parts show: sidebar placement, volume and speed, full screen, the error page and the
 * keep-awake state. One window, built once after the database, style sheet and font are ready, is
 * shared by the tests, so a test that changes more than the size, the window state or the page has
 * to set it back itself. Playback is imitated by calling lessonStarted(), lessonPaused() and
 * lessonStopped() directly, and idle time by calling noteActivity(false), so no test waits for
 * media or a timer. Table tests take their rows from the matching _data slot, and the row's
 * columns are the expected end state.
 */
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScopedPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSignalSpy>
#include <QWheelEvent>
#include <QWindow>

#include "core/config.h"
#include "core/database.h"
#include "platform/mediakeys.h"
#include "platform/platform.h"
#include "chrome/stylesheet.h"
#include "chrome/bbutton.h"
#include "chrome/wfoot.h"
#include "chrome/wgain.h"
#include "chrome/whead.h"
#include "chrome/wmain.h"
#include "chrome/wslider.h"
#include "player/engine.h"
#include "tests/support/testenv.h"
#include "views/merror.h"
#include "views/mload.h"
#include "views/mtext.h"
#include "tests/support/winparts.h"
#include "window/win.h"
#include "library/scourses.h"
#include "library/wside.h"
#include "settings/ssettings.h"

namespace {
// The cell comes back as x = column, y = row, so QPoint(1, 0) is the second column of the first
// row. A widget that is not in the grid leaves the -1 starting values in place, which match no
// expected cell.
QPoint gridCell(Win &win, QWidget *widget)
{
    auto *grid = qobject_cast<QGridLayout *>(win.layout());
    int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
    grid->getItemPosition(grid->indexOf(widget), &row, &column, &rowSpan, &columnSpan);
    return QPoint(column, row);
}

// Each call stands for one quiet interval. The third in a row hides the header and footer;
// noteActivity(true) or a key press starts the count again.
void tick(Win &win, int n = 1)
{
    for (int i = 0; i < n; ++i)
        win.mainArea()->noteActivity(false);
}
} // namespace

class TestWindow : public QObject
{
    Q_OBJECT
private:
    // Shared by the tests and owned here; it lives from initTestCase() to cleanupTestCase().
    Win *m_win = nullptr;

private slots:
    void initTestCase()
    {
        QCOMPARE(openDatabase(), int(DbOk));
        qApp->setStyleSheet(globalStyleSheet());
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(14);
        QApplication::setFont(font);
        m_win = new Win(vltest::winParts());
    }
    void cleanupTestCase() { delete m_win; }

    // A widget of the named kind inside the window's main area, for the key table's rows.
    QWidget *focusChild(const QString &kind)
    {
        // Qt Test runs only slots without parameters, so this helper is not taken for a test
        // although it stands among the slots. The widget gets the main area as parent, but the
        // caller may delete it earlier, which also takes it out of the parent.
        QWidget *area = m_win->mainArea();
        if (kind == QLatin1String("long page") || kind == QLatin1String("short page")) {
            auto *page = new QScrollArea(area);
            page->setGeometry(0, 0, 200, 200);
            auto *content = new QWidget;
            // In a page 200 high, content of 2000 leaves the scroll bar room to move, while
            // content of 100 leaves it an empty range, so Down has nothing to scroll.
            content->resize(150, kind == QLatin1String("long page") ? 2000 : 100);
            page->setWidget(content);
            return page;
        }
        if (kind == QLatin1String("slider")) {
            auto *slider = new QSlider(Qt::Horizontal, area);
            slider->setRange(0, 10);
            // The middle of the range, so a step either way would show.
            slider->setValue(5);
            return slider;
        }
        if (kind == QLatin1String("list")) {
            auto *list = new QListWidget(area);
            list->addItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
            // Starts on the first of three rows, so that Down has a row to move to.
            list->setCurrentRow(0);
            return list;
        }
        if (kind == QLatin1String("button")) {
            auto *button = new QPushButton(QStringLiteral("OK"), area);
            // The count is kept in a dynamic property that childState() reads. Before the first
            // click the property is unset and reads as 0.
            connect(button, &QPushButton::clicked, button,
                    [button] { button->setProperty("clicks", button->property("clicks").toInt() + 1); });
            return button;
        }
        // No child is made for the window's own rows or for the settings box, which already exists
        // in the sidebar; keyTable() chooses the target for those.
        return nullptr;
    }

    // What a child shows of its own use of a key.
    static QString childState(QWidget *w)
    {
        // The popup's visibility is part of the state because Space opens the list without
        // changing the index.
        if (auto *box = qobject_cast<QComboBox *>(w))
            return QStringLiteral("index %1, list %2").arg(box->currentIndex()).arg(box->view()->isVisible());
        if (auto *slider = qobject_cast<QAbstractSlider *>(w))
            return QStringLiteral("value %1").arg(slider->value());
        // Has to come before the scroll area test: an item view is a scroll area too, and would
        // otherwise report its scroll position, which stays at 0 when the current row moves in a
        // short list.
        if (auto *list = qobject_cast<QAbstractItemView *>(w))
            return QStringLiteral("row %1").arg(list->currentIndex().row());
        if (auto *page = qobject_cast<QAbstractScrollArea *>(w))
            return QStringLiteral("scrolled %1").arg(page->verticalScrollBar()->value());
        // Also the answer for the window itself, which has no such property: "clicks 0" before and
        // after, so its rows count as not taken.
        return QStringLiteral("clicks %1").arg(w->property("clicks").toInt());
    }

    // Qt Test calls this before every test and every table row. The width of 900 puts the sidebar
    // beside the main area. Volume, speed, the pin and a hidden sidebar are not set here, so tests
    // that touch them put them back.
    void init()
    {
        m_win->showNormal();
        m_win->resize(900, 600);
        m_win->mainArea()->showIdle();
    }

    void sidebarPlacement_data()
    {
        // The widths are applied in turn and only the last layout is checked, so a row can cross
        // the limit several times.
        QTest::addColumn<QList<int>>("widths");
        QTest::addColumn<bool>("below");
        QTest::newRow("wide") << QList<int>{900} << false;
        // One pixel across the limit: 651 still has the sidebar beside the main area, 650 puts it
        // below.
        QTest::newRow("exactly 650 is narrow") << QList<int>{651, 650} << true;
        QTest::newRow("651 is wide") << QList<int>{600, 651} << false;
        QTest::newRow("across and back") << QList<int>{900, 500, 800} << false;
        QTest::newRow("staying narrow") << QList<int>{600, 400} << true;
    }
    void sidebarPlacement()
    {
        QFETCH(QList<int>, widths);
        QFETCH(bool, below);
        for (int w : widths)
            m_win->resize(w, 600);
        QCOMPARE(m_win->sidebarBelow(), below);
        QCOMPARE(gridCell(*m_win, m_win->side()), below ? QPoint(0, 1) : QPoint(1, 0));
        QCOMPARE(gridCell(*m_win, m_win->mainArea()), QPoint(0, 0));
        // Beside the main area the sidebar is capped at 350; below it the cap has to be lifted, or
        // it could not fill a window 600 wide.
        QCOMPARE(m_win->side()->maximumWidth(), below ? QWIDGETSIZE_MAX : 350);
    }

    void sidebarToggleSwitchesIcons()
    {
        QVERIFY(!m_win->side()->isHidden());
        // QIcon has no comparison operator, so the cache key stands in for it: copies of one icon
        // share the key.
        const qint64 openIcon = m_win->mainArea()->foot()->sideButton()->icon().cacheKey();
        m_win->mainArea()->foot()->sideButton()->click();
        QVERIFY(m_win->side()->isHidden());
        QVERIFY(m_win->mainArea()->foot()->sideButton()->icon().cacheKey() != openIcon);
        QCOMPARE(m_win->mainArea()->sideButton()->icon().cacheKey(), m_win->mainArea()->foot()->sideButton()->icon().cacheKey());
        // The sidebar is closed with the footer's button and opened with the area's own, so both
        // are shown to work on the same state. This also leaves it open for the tests that follow.
        m_win->mainArea()->sideButton()->click();
        QVERIFY(!m_win->side()->isHidden());
        QCOMPARE(m_win->mainArea()->foot()->sideButton()->icon().cacheKey(), openIcon);
    }

    void keyTable_data()
    {
        // Every row starts from volume 50 and speed 1.0x, so a column with those values means the
        // key left them alone.
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("fullBefore");
        QTest::addColumn<bool>("fullAfter");
        QTest::addColumn<int>("volume");
        QTest::addColumn<QString>("speed");
        QTest::addColumn<QString>("focus"); // the child of the window the key goes to; empty: the window
        QTest::addColumn<bool>("taken");    // the child used the key itself
        const QString window;
        // Speed step n reads as 0.5 + n / 10: the start is step 5, "[" goes to step 4 (0.9x) and
        // "]" to step 6 (1.1x).
        QTest::newRow("[") << int(Qt::Key_BracketLeft) << false << false << 50 << "0.9x" << window << false;
        QTest::newRow("]") << int(Qt::Key_BracketRight) << false << false << 50 << "1.1x" << window << false;
        QTest::newRow("Up") << int(Qt::Key_Up) << false << false << 51 << "1.0x" << window << false;
        QTest::newRow("Down") << int(Qt::Key_Down) << false << false << 49 << "1.0x" << window << false;
        QTest::newRow("Return enters full screen") << int(Qt::Key_Return) << false << true << 50 << "1.0x" << window << false;
        QTest::newRow("Enter leaves full screen") << int(Qt::Key_Enter) << true << false << 50 << "1.0x" << window << false;
        QTest::newRow("Escape leaves full screen") << int(Qt::Key_Escape) << true << false << 50 << "1.0x" << window << false;
        QTest::newRow("Escape does nothing otherwise") << int(Qt::Key_Escape) << false << false << 50 << "1.0x" << window << false;
        QTest::newRow("Space without a lesson") << int(Qt::Key_Space) << false << false << 50 << "1.0x" << window << false;
        // A focused child keeps the keys it has a use for; the table has the others.
        const QString box = QStringLiteral("settings box");
        QTest::newRow("Down chooses in a settings box") << int(Qt::Key_Down) << false << false << 50 << "1.0x" << box << true;
        QTest::newRow("Up chooses in a settings box") << int(Qt::Key_Up) << false << false << 50 << "1.0x" << box << true;
        // Taken although the index stays the same, because the list becomes visible.
        QTest::newRow("Space opens a settings box") << int(Qt::Key_Space) << false << false << 50 << "1.0x" << box << true;
        QTest::newRow("[ over a settings box") << int(Qt::Key_BracketLeft) << false << false << 50 << "0.9x" << box << false;
        QTest::newRow("Return over a settings box") << int(Qt::Key_Return) << false << true << 50 << "1.0x" << box << false;
        QTest::newRow("Down scrolls a long page") << int(Qt::Key_Down) << false << false << 50 << "1.0x" << "long page" << true;
        // The counterpart of the row above: a page with nothing to scroll leaves Down to the
        // table, and the volume goes from 50 to 49.
        QTest::newRow("Down over a page that fits") << int(Qt::Key_Down) << false << false << 49 << "1.0x" << "short page" << false;
        QTest::newRow("Up moves a slider") << int(Qt::Key_Up) << false << false << 50 << "1.0x" << "slider" << true;
        QTest::newRow("Down moves in a list") << int(Qt::Key_Down) << false << false << 50 << "1.0x" << "list" << true;
        QTest::newRow("Up over a button") << int(Qt::Key_Up) << false << false << 51 << "1.0x" << "button" << false;
        // A focused push button normally clicks on Space. Here its count has to stay at 0, since
        // Space belongs to the player.
        QTest::newRow("Space over a button") << int(Qt::Key_Space) << false << false << 50 << "1.0x" << "button" << false;
    }
    void keyTable()
    {
        QFETCH(int, key);
        QFETCH(bool, fullBefore);
        QFETCH(bool, fullAfter);
        QFETCH(int, volume);
        QFETCH(QString, speed);
        QFETCH(QString, focus);
        QFETCH(bool, taken);
        WFoot *foot = m_win->mainArea()->foot();
        // With false as second argument, step() goes to the given position rather than moving by
        // it. It is repeated for each row because init() leaves volume and speed as the last row
        // had them.
        foot->gain()->step(50, false);
        foot->rate()->step(5, false);
        if (fullBefore)
            m_win->showFullScreen();
        QCOMPARE(m_win->isFullScreen(), fullBefore);
        QWidget *target = m_win;
        // Deletes the child on every way out, including the early return of a failed check, so it
        // cannot stay behind in the shared window.
        QScopedPointer<QWidget> made(focusChild(focus));
        QComboBox *settingsBox = m_win->side()->settings()->fromBox();
        const int boxIndex = settingsBox->currentIndex();
        if (focus == QLatin1String("settings box")) {
            // Opens the settings page first, so that the box is on view when the key arrives.
            m_win->side()->courses()->settingsButton()->click();
            // An index with entries on both sides: the rows expect Up as well as Down to change
            // it.
            settingsBox->setCurrentIndex(2);
            target = settingsBox;
        } else if (made) {
            // A child added to a window that is already shown stays hidden until it is shown
            // itself.
            made->show();
            target = made->focusProxy() ? made->focusProxy() : made.data();
        }
        const QString before = childState(target);
        QTest::keyClick(target, Qt::Key(key));
        // Read before the popup is closed below, since the open list can be the only trace of the
        // key: for Space the state goes from "index 2, list 0" to "index 2, list 1".
        const QString after = childState(target);
        if (auto *box = qobject_cast<QComboBox *>(target))
            box->hidePopup();
        // The box and the sidebar page are put back before the checks, because a failed check
        // returns at once and would pass the changed state on to the next row.
        settingsBox->setCurrentIndex(boxIndex);
        m_win->side()->showCourses();
        QVERIFY2((before != after) == taken, qPrintable(before + QStringLiteral(" -> ") + after));
        QCOMPARE(m_win->isFullScreen(), fullAfter);
        QCOMPARE(foot->gain()->slider()->value(), volume);
        QCOMPARE(foot->rate()->label()->text(), speed);
        if (fullAfter)
            m_win->showNormal();
    }

    // A key pressed at an end must neither overshoot nor wrap round: volume stays at 100, speed at
    // 2.0x (step 15) and at 0.5x (step 0). The last two calls restore the usual start.
    void stepsStopAtTheEnds()
    {
        WFoot *foot = m_win->mainArea()->foot();
        foot->gain()->step(100, false);
        QTest::keyClick(m_win, Qt::Key_Up);
        QCOMPARE(foot->gain()->slider()->value(), 100);
        foot->rate()->step(15, false);
        QTest::keyClick(m_win, Qt::Key_BracketRight);
        QCOMPARE(foot->rate()->label()->text(), QStringLiteral("2.0x"));
        foot->rate()->step(0, false);
        QTest::keyClick(m_win, Qt::Key_BracketLeft);
        QCOMPARE(foot->rate()->label()->text(), QStringLiteral("0.5x"));
        foot->rate()->step(5, false);
        foot->gain()->step(50, false);
    }

    void mouseOverTheMainArea()
    {
        WMain *area = m_win->mainArea();
        WGain *gain = area->foot()->gain();
        gain->step(50, false);
        // Wheel away from the user: louder; towards or sideways: quieter.
        for (const QPoint &delta : {QPoint(0, 120), QPoint(0, -120), QPoint(120, 0)}) {
            // An angle delta of 120 is one notch of an ordinary wheel. sendEvent() delivers at
            // once, so the slider can be read right after the loop.
            QWheelEvent wheel(QPointF(100, 100), area->mapToGlobal(QPoint(100, 100)), QPoint(), delta, Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(area, &wheel);
        }
        // 50 goes to 51, back to 50, then to 49: the sideways turn has a vertical delta of 0 and
        // counts as down.
        QCOMPARE(gain->slider()->value(), 49);
        gain->step(50, false);

        // The middle button toggles full screen.
        QTest::mouseClick(area, Qt::MiddleButton, Qt::NoModifier, QPoint(200, 200));
        QVERIFY(m_win->isFullScreen());
        QTest::mouseClick(area, Qt::MiddleButton, Qt::NoModifier, QPoint(200, 200));
        QVERIFY(!m_win->isFullScreen());

        // A left drag moves the window by the pointer's way; a right drag does not.
        m_win->move(100, 100);
        // Read back instead of assumed, since the window system may not place the window exactly
        // where it was asked to.
        const QPoint start = m_win->pos();
        QTest::mousePress(area, Qt::LeftButton, Qt::NoModifier, QPoint(200, 200));
        // Built by hand because QTest::mouseMove() cannot say which button is held, and the held
        // button is what makes this a drag.
        QMouseEvent move(QEvent::MouseMove, QPointF(230, 215), area->mapToGlobal(QPoint(230, 215)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(area, &move);
        QTest::mouseRelease(area, Qt::LeftButton, Qt::NoModifier, QPoint(230, 215));
        // From (200, 200) to (230, 215) is 30 right and 15 down.
        QCOMPARE(m_win->pos(), start + QPoint(30, 15));
        const QPoint moved = m_win->pos();
        QTest::mousePress(area, Qt::RightButton, Qt::NoModifier, QPoint(200, 200));
        QMouseEvent move2(QEvent::MouseMove, QPointF(260, 260), area->mapToGlobal(QPoint(260, 260)), Qt::NoButton,
                          Qt::RightButton, Qt::NoModifier);
        QApplication::sendEvent(area, &move2);
        QTest::mouseRelease(area, Qt::RightButton, Qt::NoModifier, QPoint(260, 260));
        QCOMPARE(m_win->pos(), moved);
        // No drag in full screen.
        m_win->showFullScreen();
        QTest::mousePress(area, Qt::LeftButton, Qt::NoModifier, QPoint(200, 200));
        QMouseEvent move3(QEvent::MouseMove, QPointF(260, 260), area->mapToGlobal(QPoint(260, 260)), Qt::NoButton,
                          Qt::LeftButton, Qt::NoModifier);
        const QRect full = m_win->geometry();
        QApplication::sendEvent(area, &move3);
        QTest::mouseRelease(area, Qt::LeftButton, Qt::NoModifier, QPoint(260, 260));
        // The window is left in full screen; init() brings it back to normal for the next test.
        QCOMPARE(m_win->geometry(), full);
    }

    void idleTicksAndFooter()
    {
        WMain *area = m_win->mainArea();
        // Before any lesson the footer never shows.
        area->noteActivity(true);
        QVERIFY(area->foot()->isHidden());
        QVERIFY(!area->head()->isHidden());
        tick(*m_win, 2);
        QVERIFY(!area->head()->isHidden());
        tick(*m_win); // the third quiet tick
        QVERIFY(area->head()->isHidden());
        area->noteActivity(true);
        QVERIFY(!area->head()->isHidden());
        QVERIFY(area->foot()->isHidden());

        const Chapters none;
        area->prepareCourse(vltest::scratchDir(QStringLiteral("course")), QString());
        // LessonInfo takes the address of the chapter list, so the list is a named local that
        // outlives the call. A picture size other than 0 x 0 makes this a video lesson.
        m_win->lessonStarted(LessonInfo{120, QStringLiteral("Lesson"), &none, QString()}, 1280, 720);
        QVERIFY(!area->foot()->isHidden());
        QVERIFY(area->sideButton()->isHidden()); // the footer has its own over a video
        // The count starts afresh with the lesson: two quiet ticks leave the footer up and the
        // third takes it away.
        tick(*m_win, 2);
        QVERIFY(!area->foot()->isHidden());
        tick(*m_win);
        QVERIFY(area->foot()->isHidden());
        QVERIFY(area->head()->isHidden());
        QCOMPARE(area->cursor().shape(), Qt::ArrowCursor); // hidden only in full screen
        tick(*m_win, 3); // later quiet ticks change nothing
        QVERIFY(area->foot()->isHidden());
        // A key press is activity: the chrome returns and the count starts again.
        QTest::keyClick(m_win, Qt::Key_A);
        QVERIFY(!area->foot()->isHidden());
        tick(*m_win, 2);
        QVERIFY(!area->foot()->isHidden());
        tick(*m_win);
        QVERIFY(area->foot()->isHidden());

        m_win->showFullScreen();
        // The chrome is already hidden when full screen begins, yet the cursor still has to vanish
        // after three quiet ticks there.
        tick(*m_win, 3);
        QCOMPARE(area->cursor().shape(), Qt::BlankCursor);
        area->noteActivity(true);
        QCOMPARE(area->cursor().shape(), Qt::ArrowCursor);
        m_win->showNormal();

        m_win->lessonStopped();
        QVERIFY(area->foot()->isHidden());
        // Once the lesson has stopped, activity no longer brings the footer back.
        area->noteActivity(true);
        QVERIFY(area->foot()->isHidden());

        // Over a text page the area's own sidebar button comes and goes with the header.
        area->showText(QStringLiteral("<p>سلام</p>"));
        QVERIFY(!area->sideButton()->isHidden());
        tick(*m_win, 3);
        QVERIFY(area->sideButton()->isHidden());
        area->noteActivity(true);
        QVERIFY(!area->sideButton()->isHidden());
    }

    void updateAnswers_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("code");
        // The answer is "minimum-latest", and the rows place the running version at 24: a latest
        // of 25 is newer (1), a latest of 24 is not (0), and a minimum of 25 rules the running
        // version out (550).
        QTest::newRow("newer, still supported") << QByteArray("10-25") << 1;
        QTest::newRow("newer, required") << QByteArray("25-30") << 550;
        QTest::newRow("not newer") << QByteArray("10-24") << 0;
        QTest::newRow("no dash") << QByteArray("25") << 0;
        QTest::newRow("three parts") << QByteArray("1-2-30") << 0;
        // An unreadable minimum demands nothing, so the newer latest version alone decides.
        QTest::newRow("minimum not a number") << QByteArray("x-30") << 1;
        // An unreadable latest version counts as not newer, and that settles it: the minimum of 30
        // would otherwise have given 550.
        QTest::newRow("latest not a number") << QByteArray("30-x") << 0;
        QTest::newRow("empty") << QByteArray() << 0;
    }
    void updateAnswers()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, code);
        QCOMPARE(Win::updateCode(body), code);
    }

    void updateRequiredHidesTheSidebar()
    {
        WMain *area = m_win->mainArea();
        // An optional update shows its notice with the yellow icon and leaves the sidebar usable;
        // the required one below takes the sidebar away.
        m_win->applyUpdateAnswer("10-25");
        QVERIFY(!area->errorView()->isHidden());
        QVERIFY(area->errorView()->yellowIcon());
        QVERIFY(!m_win->side()->isHidden());
        m_win->applyUpdateAnswer("25-30");
        QCOMPARE(area->errorView()->helpAnchor(), QStringLiteral("../#p1"));
        QVERIFY(!area->errorView()->yellowIcon());
        QVERIFY(m_win->side()->isHidden());
        // init() does not show the sidebar again, and later tests share this window.
        m_win->side()->show();
    }

    void closingACourse()
    {
        WMain *area = m_win->mainArea();
        // The loading page is put up so that a close that wrongly did something would be seen to
        // replace it.
        area->showLoading(0, QString());
        m_win->closeCourse(0); // nothing open: nothing happens
        QVERIFY(!area->loadView()->isHidden());

        m_win->setCourse(QByteArray::fromHex("00aa"), QByteArray::fromHex("0b0c"), QDir());
        // Both ids go into the address as lower-case hex with leading zeros kept: the bytes 00 and
        // aa become "00aa".
        QCOMPARE(m_win->courseSupportUrl(), QStringLiteral("https://www.veltorin.test/00aa/0b0c"));
        m_win->setCourseOpen(true);
        m_win->closeCourse(0);
        QVERIFY(!m_win->courseOpen());
        QVERIFY(area->loadView()->isHidden());
        QVERIFY(!area->logo()->isHidden());

        // The first close cleared the open flag, and without setting it again the second would do
        // nothing. Code 0 ends on the logo, another code on the error page with its retry button.
        m_win->setCourseOpen(true);
        m_win->closeCourse(18, 99);
        QVERIFY(!area->errorView()->isHidden());
        QVERIFY(!area->errorView()->retryCourseButton()->isHidden());
    }

    void headerButtons()
    {
        WHead *head = m_win->mainArea()->head();
        const qint64 off = head->pin()->icon().cacheKey();
        head->pin()->click();
        QVERIFY(m_win->topmost());
        // Asks the native window, not just the window's own record, so a pin that never reached
        // the window system would fail here.
        QVERIFY(m_win->windowHandle()->flags() & Qt::WindowStaysOnTopHint);
        QVERIFY(head->pin()->icon().cacheKey() != off);
        head->pin()->click();
        QVERIFY(!m_win->topmost());
        QVERIFY(!(m_win->windowHandle()->flags() & Qt::WindowStaysOnTopHint));

        head->fullScreen()->click();
        QVERIFY(m_win->isFullScreen());
        // The two buttons take turns: only the one that applies to the present state is shown.
        QVERIFY(head->fullScreen()->isHidden());
        QVERIFY(!head->normalize()->isHidden());
        head->normalize()->click();
        QVERIFY(!m_win->isFullScreen());
        QVERIFY(head->normalize()->isHidden());
        QVERIFY(!head->fullScreen()->isHidden());
    }

    void activationWithoutALessonKeepsNothingAwake()
    {
        Config::instance()->set(QStringLiteral("ppause"), 1);
        // The events are sent by hand, so the test does not depend on a window manager giving and
        // taking focus.
        QEvent deactivate(QEvent::WindowDeactivate);
        QApplication::sendEvent(m_win, &deactivate);
        QEvent activate(QEvent::WindowActivate);
        QApplication::sendEvent(m_win, &activate);
        // Set back before the checks, so a failure cannot leave the setting on for later tests.
        Config::instance()->set(QStringLiteral("ppause"), 0);
        QCOMPARE(Platform::keepAwake(), Platform::Awake::Nothing);
        QCOMPARE(m_win->mediaKeys()->status(), MediaKeys::Status::Stopped);
    }

    // The system stays awake while a lesson plays; the display only while a video plays in a
    // window one can see.
    void keepAwakeFollowsWhatCanBeSeen_data()
    {
        QTest::addColumn<bool>("video");
        QTest::addColumn<QString>("window");
        QTest::addColumn<bool>("paused");
        QTest::addColumn<int>("expected");
        const int display = int(Platform::Awake::Display), system = int(Platform::Awake::System),
                  nothing = int(Platform::Awake::Nothing);
        QTest::newRow("video in a visible window") << true << "shown" << false << display;
        QTest::newRow("video, window minimised") << true << "minimized" << false << system;
        QTest::newRow("video, window hidden") << true << "hidden" << false << system;
        QTest::newRow("sound only") << false << "shown" << false << system;
        // Pausing outweighs visibility: even a video in plain sight then keeps nothing awake.
        QTest::newRow("video paused") << true << "shown" << true << nothing;
        QTest::newRow("sound paused, window hidden") << false << "hidden" << true << nothing;
    }
    void keepAwakeFollowsWhatCanBeSeen()
    {
        QFETCH(bool, video);
        QFETCH(QString, window);
        QFETCH(bool, paused);
        QFETCH(int, expected);
        const Chapters none;
        m_win->mainArea()->prepareCourse(vltest::scratchDir(QStringLiteral("course")), QString());
        // A picture size of 0 x 0 stands for a lesson with sound only.
        m_win->lessonStarted(LessonInfo{120, QStringLiteral("Lesson"), &none, QString()}, video ? 1280 : 0, video ? 720 : 0);
        // The window changes after the lesson has started, so the keep-awake state has to follow
        // the window and not just be chosen at the start.
        if (window == QLatin1String("minimized"))
            m_win->showMinimized();
        else if (window == QLatin1String("hidden"))
            m_win->hide();
        if (paused)
            m_win->lessonPaused(true);
        QCOMPARE(int(Platform::keepAwake()), expected);
        // Back in sight and playing, a video keeps the display on again.
        m_win->showNormal();
        m_win->lessonPaused(false);
        QCOMPARE(Platform::keepAwake(), video ? Platform::Awake::Display : Platform::Awake::System);
        // Ends the lesson in the shared window, which also has to release the hold on the system.
        m_win->lessonStopped();
        QCOMPARE(Platform::keepAwake(), Platform::Awake::Nothing);
    }

    // The controller starts with the gain the volume slider shows: one step down is quieter
    // than the start, not a jump to twice as loud.
    void volumeStartsWhereTheSliderIs()
    {
        // A window of its own, because earlier tests have moved the shared one's slider and this
        // is about the state right after construction.
        Win win(vltest::winParts());
        QVERIFY(win.engine());
        const WSlider *slider = win.mainArea()->foot()->gain()->slider();
        QCOMPARE(win.engine()->gain(), WGain::gainFor(slider->value()));
        const double start = win.engine()->gain();
        QTest::keyClick(&win, Qt::Key_Down);
        // The key has to reach both the slider and the engine; comparing them again shows that
        // they moved together.
        QCOMPARE(win.engine()->gain(), WGain::gainFor(slider->value()));
        QVERIFY(win.engine()->gain() < start);
    }

    void closeHidesTheWindow()
    {
        QVERIFY(m_win->isVisible());
        // Closing only hides the window; the object lives on, so it can be shown again here and
        // deleted in cleanupTestCase().
        m_win->close();
        QVERIFY(!m_win->isVisible());
        m_win->show();
    }
};

VL_TEST_MAIN(TestWindow)
#include "tst_window.moc"
