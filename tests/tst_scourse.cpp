/*
 * Builds the course page from a small JSON course over a host that only records calls, then checks
 * what the widgets show and which requests reach the host. The tests find an item's widget by its
 * hex id, act on it by click or menu, and compare labels, marks and the recorded downloads,
 * removals and openings. The database, fonts and style sheet set up at the start serve all of
 * them. Stored marks, the coverage setting and the low-complexity switch outlive a page, so a test
 * that depends on them clears them first or puts them back. The last test renders the pages in a
 * real window and saves pictures.
 */
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSqlQuery>
#include <QTimer>
#include <QTranslator>
#include <QVBoxLayout>

#include <memory>

#include "core/companion.h"
#include "core/config.h"
#include "core/database.h"
#include "chrome/stylesheet.h"
#include "chrome/bbutton.h"
#include "library/scourse.h"
#include "library/scourses.h"
#include "library/waction.h"
#include "library/waddcourse.h"
#include "library/wcontent.h"
#include "library/wside.h"
#include "tests/support/recordinghost.h"
#include "tests/support/testenv.h"

namespace {

// The ids differ in the last digit only. The page is searched by this hex form, while the
// companion functions take the bytes it decodes to.
const QString kIntro = QStringLiteral("aaaaaaaaaaaaaaaaaaaaaaa1");
const QString kLesson = QStringLiteral("aaaaaaaaaaaaaaaaaaaaaaa2");
const QString kHiddenText = QStringLiteral("aaaaaaaaaaaaaaaaaaaaaaa3");
const QString kEmptyLesson = QStringLiteral("aaaaaaaaaaaaaaaaaaaaaaa4");
const QString kExam = QStringLiteral("aaaaaaaaaaaaaaaaaaaaaaa5");
const QString kGated = QStringLiteral("aaaaaaaaaaaaaaaaaaaaaaa6");
const QString kReading = QStringLiteral("aaaaaaaaaaaaaaaaaaaaaaa7");

// A small course in Persian: an item before the first section, hidden elements, a
// prerequisite exam and items behind it.
QJsonArray content()
{
    // The seven ids fill %1 to %7 in order. "size" holds the normal length, then the
    // low-complexity one, with 0 for a variant not offered: the first item has both, the second
    // only the normal one, and "%4" neither. "stat" 0 hides an item. The exam's "preq" puts a gate
    // before the items that follow it, here the audio lesson and the last page.
    const QByteArray json = QStringLiteral(R"([
 {"type":"vid","_id":"%1","name":"پیش درآمد دوره","stat":1,"time":330000,"size":[2000,500]},
 {"type":"seg","name":"فصل اول: آشنایی با مفاهیم پایه","desc":"<p>در این فصل با <b>مفاهیم پایه</b> آشنا می شوید.</p>","stat":1},
 {"type":"vid","_id":"%2","name":"نصب و راه اندازی محیط برنامه نویسی در ویندوز و لینوکس","desc":"<p>توضیح درس دوم</p>","stat":1,"time":3723000,"size":[3000,0]},
 {"type":"txt","_id":"%3","name":"پنهان","stat":0,"time":2},
 {"type":"vid","_id":"%4","name":"بدون فایل","stat":1,"time":1000,"size":[0,0]},
 {"type":"exm","_id":"%5","name":"آزمون فصل اول","stat":1,"exam":{"preq":1,"time":90,"mark":60}},
 {"type":"seg","name":"فصل دوم","stat":1},
 {"type":"aud","_id":"%6","name":"گفتگو با استاد","stat":1,"time":45000,"size":[4000,0]},
 {"type":"dls","_id":"%7","name":"منابع بیشتر","stat":1,"time":2}
])")
                                .arg(kIntro, kLesson, kHiddenText, kEmptyLesson, kExam, kGated, kReading)
                                .toUtf8();
    // JSON that does not parse gives an empty array instead of an error, so a slip in the text
    // above shows up as missing items in the tests.
    return QJsonDocument::fromJson(json).array();
}

QJsonObject info()
{
    return QJsonObject{{QStringLiteral("name"), QStringLiteral("آموزش جامع برنامه نویسی پایتون از مقدماتی تا پیشرفته")},
                       {QStringLiteral("desc"), QStringLiteral("<p>دوره ای کامل برای شروع برنامه نویسی.</p>")}};
}

void writeFile(const QString &path, qint64 size)
{
    // resize() gives the file its length without any content being written; the length against the
    // lesson's size is what tells a partial file from a complete one.
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QVERIFY(f.resize(size));
}

QStringList actionTexts(QMenu *menu)
{
    QStringList texts;
    for (QAction *a : menu->actions())
        texts << a->text();
    return texts;
}

// The search goes down through the section bodies too, so collapsed items are found as well. Null
// means that the page built no widget for this id, which the tests use to show that an item is
// left out. The widget belongs to the page.
WContent *itemById(SCourse &page, const QString &hex)
{
    for (WContent *w : page.contentWidget()->findChildren<WContent *>()) {
        if (w->item()->hexId() == hex)
            return w;
    }
    return nullptr;
}

} // namespace

class TestCoursePage : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QCOMPARE(openDatabase(), int(DbOk));
        // Names are cut to a width in pixels, so the text the labels end up with depends on the
        // font; both faces are registered before any page is built.
        QVERIFY(QFontDatabase::addApplicationFont(QStringLiteral(":/font/fn.ttf")) >= 0);
        QVERIFY(QFontDatabase::addApplicationFont(QStringLiteral(":/font/fb.ttf")) >= 0);
        qApp->setStyleSheet(globalStyleSheet());
    }

    void numbersItemsAcrossSectionsAndSkipsHidden()
    {
        RecordingHost host;
        SCourse page(&host);
        const QString folder = vltest::scratchDir(QStringLiteral("tree"));
        // The last argument lists the ids of exams already passed. It is empty here, so the items
        // behind the exam start locked.
        page.showCourse(folder, info(), content(), {});
        QVERIFY(!page.isHidden());
        QCOMPARE(page.layoutDirection(), Qt::RightToLeft);

        QStringList shown;
        for (WContent *w : page.contentWidget()->findChildren<WContent *>())
            shown << w->nameLabel()->text();
        // Seven elements have an id, but the hidden text and the lesson without a file drop out.
        // The numbers close up over them and run on into the next section, so the exam is 3 and
        // the audio lesson 4.
        QCOMPARE(shown.size(), 5);
        QCOMPARE(shown.at(0), QStringLiteral("1. پیش درآمد دوره"));
        QVERIFY(shown.at(1).startsWith(QStringLiteral("2. نصب")));
        QVERIFY(shown.at(1).endsWith(QChar(0x2026))); // cut at 200 pixels
        QCOMPARE(shown.at(2), QStringLiteral("3. آزمون فصل اول"));
        QCOMPARE(shown.at(3), QStringLiteral("4. گفتگو با استاد"));
        QCOMPARE(shown.at(4), QStringLiteral("5. منابع بیشتر"));
        QVERIFY(!itemById(page, kHiddenText));
        QVERIFY(!itemById(page, kEmptyLesson));

        // The first item sits outside any section; the others in their sections, collapsed.
        const QList<WSegment *> segments = page.contentWidget()->findChildren<WSegment *>();
        QCOMPARE(segments.size(), 2);
        QCOMPARE(itemById(page, kIntro)->parentWidget(), page.contentWidget());
        QCOMPARE(itemById(page, kLesson)->parentWidget(), segments.at(0)->body());
        QCOMPARE(itemById(page, kGated)->parentWidget(), segments.at(1)->body());
        QVERIFY(segments.at(0)->body()->isHidden());
        QTest::mouseClick(segments.at(0)->head(), Qt::LeftButton);
        QVERIFY(segments.at(0)->head()->expanded());
        QVERIFY(!segments.at(0)->body()->isHidden());
        // The section's description label exists only where the JSON has a "desc": the first
        // section has one, the second does not.
        QVERIFY(segments.at(0)->body()->findChild<QLabel *>(QStringLiteral("desc")));
        QVERIFY(!segments.at(1)->body()->findChild<QLabel *>(QStringLiteral("desc")));

        // Durations: lessons in milliseconds, text pages in minutes, exams in minutes.
        QCOMPARE(itemById(page, kIntro)->timeLabel()->text(), QStringLiteral("05:30"));
        // 3723000 ms are 3723 s, or 1 h 2 min 3 s. The hour appears only when there is one, as the
        // 05:30 above shows; the exam's 90 minutes give 1:30:00.
        QCOMPARE(itemById(page, kLesson)->timeLabel()->text(), QStringLiteral("1:02:03"));
        QCOMPARE(itemById(page, kExam)->timeLabel()->text(), QStringLiteral("1:30:00"));
        QCOMPARE(itemById(page, kReading)->timeLabel()->text(), QStringLiteral("02:00"));
        // The element's type picks the widget class: "aud" gives a media item, and "dls" shares
        // the class for text pages.
        QVERIFY(qobject_cast<WMedia *>(itemById(page, kGated)));
        QVERIFY(qobject_cast<WExam *>(itemById(page, kExam)));
        QVERIFY(qobject_cast<WText *>(itemById(page, kReading)));
    }

    void currentItemShowsItsDescription()
    {
        RecordingHost host;
        SCourse page(&host);
        page.showCourse(vltest::scratchDir(QStringLiteral("current")), info(), content(), {});
        WContent *lesson = itemById(page, kLesson);
        QVERIFY(lesson->descLabel() && lesson->descLabel()->isHidden());
        page.setCurrent(lesson->item().get(), true);
        // The second identical call is on purpose: making an item current twice has to leave it
        // current, with its description open, and not toggle it.
        page.setCurrent(lesson->item().get(), true);
        QVERIFY(lesson->isCurrent());
        QVERIFY(!lesson->descLabel()->isHidden());
        QVERIFY(lesson->styleSheet().contains(QStringLiteral("#233")));
        page.setCurrent(lesson->item().get(), false);
        QVERIFY(lesson->descLabel()->isHidden());
        QVERIFY(lesson->styleSheet().isEmpty());
        // An item without a description, and an item of no build at all.
        page.setCurrent(itemById(page, kIntro)->item().get(), false);
        // Neither call has a result to compare; the test only needs them to return without
        // touching a label or item that does not exist.
        page.setCurrent(nullptr, true);
    }

    void lessonMenuFollowsTheFileState_data()
    {
        QTest::addColumn<bool>("vlow");
        QTest::addColumn<qint64>("normal"); // length of the normal file, -1 for none
        QTest::addColumn<qint64>("low");    // length of the low-complexity file, -1 for none
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<int>("variant");
        const QString add = QStringLiteral("Add to Download List");
        const QString del = QStringLiteral("Delete File");
        QTest::newRow("no file") << false << qint64(-1) << qint64(-1) << QStringList{add} << 0;
        // The lesson's normal file is 2000 bytes and its low one 500. With 1000 on disk there is
        // something to fetch and something to delete, so both entries show.
        QTest::newRow("partial") << false << qint64(1000) << qint64(-1) << QStringList{add, del} << 0;
        QTest::newRow("complete") << false << qint64(2000) << qint64(-1) << QStringList{del} << 0;
        QTest::newRow("low partial") << true << qint64(-1) << qint64(100) << QStringList{add, del} << 1;
        QTest::newRow("low complete") << true << qint64(2000) << qint64(500) << QStringList{del} << 1;
        // With the switch off only the normal file counts: the complete low file neither stops the
        // download entry nor brings up the delete entry.
        QTest::newRow("low complete, vlow off") << false << qint64(-1) << qint64(500) << QStringList{add} << 0;
    }
    void lessonMenuFollowsTheFileState()
    {
        QFETCH(bool, vlow);
        QFETCH(qint64, normal);
        QFETCH(qint64, low);
        QFETCH(QStringList, items);
        QFETCH(int, variant);
        const QString folder = vltest::scratchDir(QStringLiteral("menu"));
        if (normal >= 0)
            writeFile(folder + QLatin1Char('/') + kIntro + QStringLiteral(".velt"), normal);
        if (low >= 0)
            writeFile(folder + QLatin1Char('/') + kIntro + QStringLiteral("L.velt"), low);
        // The switch is shared by the whole process. It is set before the page and its menu are
        // built, and put back to false at the end for the tests that follow.
        Config::instance()->vlow = vlow;
        // The student's own mark follows the file actions, whatever the files.
        items << QStringLiteral("mark as done");
        // Each row also triggers the mark entry, so a mark kept from the row before would turn its
        // text into "mark as not done" and fail the comparison.
        QSqlQuery().exec(QStringLiteral("DELETE FROM metas WHERE key<>0"));

        RecordingHost host;
        SCourse page(&host);
        page.showCourse(folder, info(), content(), {});
        auto *media = qobject_cast<WMedia *>(itemById(page, kIntro));
        QVERIFY(media);
        // The menu is handed to the caller, who deletes it.
        QMenu *menu = media->buildMenu();
        QCOMPARE(actionTexts(menu), items);
        for (QAction *a : menu->actions()) {
            QVERIFY(qobject_cast<WAction *>(a));
            a->trigger();
        }
        // The host is checked only for entries the row offers, so the variant column matters just
        // where a download can be queued: 1 is the low-complexity file, 0 the normal one.
        if (items.contains(QStringLiteral("Add to Download List"))) {
            QCOMPARE(host.downloads.size(), 1);
            QCOMPARE(host.downloads.first().lesson.get(), media->item().get());
            QCOMPARE(host.downloads.first().variant, variant);
        }
        if (items.contains(QStringLiteral("Delete File"))) {
            QCOMPARE(host.removals.size(), 1);
            // A removal carries the item's widget along with the lesson, and both have to be those
            // of the item whose menu was used.
            QCOMPARE(host.removals.first().first.data(), static_cast<QWidget *>(media));
            QCOMPARE(host.removals.first().second.get(), media->item().get());
        }
        delete menu;
        Config::instance()->vlow = false;
    }

    // What was heard marks each lesson (none, partly, done at 90 %), the student's word moves it
    // either way, items behind an exam not passed carry a lock until it is passed, and the
    // course's progress counts lessons done and the time not heard of the others.
    void companionMarksAndProgress()
    {
        QSqlQuery().exec(QStringLiteral("DELETE FROM metas WHERE key<>0"));
        // Without a stored row the setting falls back to its default; the marks checked below need
        // it to be on.
        QSqlQuery().exec(QStringLiteral("DELETE FROM configs WHERE key='ccoverage'"));
        Coverage intro, lesson;
        // 297 of 330 seconds is exactly 90 %, so this also checks that the limit itself counts as
        // done.
        intro.add(0, 297); // 90 % of 330 s
        lesson.add(0, 60);
        // 0 to 60 and 40 to 100 together cover 100 seconds, not 120. Of 3723 seconds that is under
        // 3 %, hence only partly heard.
        lesson.add(40, 100); // overlapping stretches count once
        // Saved before the page is built, so the first marks already come from the stored rows.
        companion::mergeCoverage(QByteArray::fromHex(kIntro.toLatin1()), intro);
        companion::mergeCoverage(QByteArray::fromHex(kLesson.toLatin1()), lesson);

        RecordingHost host;
        SCourse page(&host);
        page.showCourse(vltest::scratchDir(QStringLiteral("marks")), info(), content(), {});
        WContent *introItem = itemById(page, kIntro);
        auto *lessonItem = qobject_cast<WMedia *>(itemById(page, kLesson));
        WContent *gated = itemById(page, kGated);
        QVERIFY(introItem && lessonItem && gated);
        QCOMPARE(introItem->shownMark(), LessonMark::Done);
        QCOMPARE(lessonItem->shownMark(), LessonMark::Partly);
        QCOMPARE(gated->shownMark(), LessonMark::None);
        QVERIFY(!introItem->coverageMark()->isHidden());
        // An item with no exam before it has no lock widget at all, so null is expected here and
        // for the exam itself. A gated item has one that is shown or hidden as the exam's state
        // changes.
        QVERIFY(!introItem->lockMark());
        QVERIFY(!gated->lockMark()->isHidden());
        QVERIFY(!itemById(page, kReading)->lockMark()->isHidden());
        QVERIFY(!itemById(page, kExam)->lockMark());
        // 3 lessons (one without a file is not listed); left: 3723 - 100 + 45 seconds.
        QCOMPARE(page.progressLabel()->toolTip(), QStringLiteral("1 of 3 lessons done, 1:01:08 left"));
        // A lesson that is done adds nothing to the time left, though 33 seconds of the first were
        // not heard. What remains is 3623 + 45 = 3668 seconds, or 1:01:08.
        QCOMPARE(page.progressLabel()->text(), QStringLiteral("1/3 \u00B7 1:01:08"));
        QVERIFY(!page.progressLabel()->isHidden());

        std::unique_ptr<QMenu> menu(lessonItem->buildMenu());
        QCOMPARE(menu->actions().last()->text(), QStringLiteral("mark as done"));
        // The student's word outweighs the 100 seconds heard: the lesson is done and its 3623
        // seconds leave the total, so only the audio lesson's 45 remain.
        menu->actions().last()->trigger();
        QCOMPARE(lessonItem->shownMark(), LessonMark::Done);
        QCOMPARE(page.progressLabel()->toolTip(), QStringLiteral("2 of 3 lessons done, 00:45 left"));
        menu.reset(qobject_cast<WMedia *>(introItem)->buildMenu());
        QCOMPARE(menu->actions().last()->text(), QStringLiteral("mark as not done"));
        menu->actions().last()->trigger();
        // Taking the mark back does not erase what was heard: the lesson drops to partly, not to
        // none. Its missing 33 seconds count again, and 33 + 45 = 78 gives 01:18.
        QCOMPARE(introItem->shownMark(), LessonMark::Partly);
        QCOMPARE(page.progressLabel()->toolTip(), QStringLiteral("1 of 3 lessons done, 01:18 left"));

        // What was heard of one lesson was saved: its rows are read again, its mark and the
        // progress follow, and the other lessons keep theirs.
        Coverage whole;
        whole.add(0, 45);
        companion::mergeCoverage(QByteArray::fromHex(kGated.toLatin1()), whole);
        // Given an id, the update concerns that lesson; the audio lesson's 45 seconds are now all
        // heard, which leaves the first lesson's 33.
        page.updateCompanion(QByteArray::fromHex(kGated.toLatin1()));
        QCOMPARE(gated->shownMark(), LessonMark::Done);
        QCOMPARE(introItem->shownMark(), LessonMark::Partly);
        QCOMPARE(lessonItem->shownMark(), LessonMark::Done);
        QCOMPARE(page.progressLabel()->toolTip(), QStringLiteral("2 of 3 lessons done, 00:33 left"));
        // An update of the whole page has to arrive at the same progress as the update of the
        // single lesson did.
        page.updateCompanion();
        QCOMPARE(page.progressLabel()->toolTip(), QStringLiteral("2 of 3 lessons done, 00:33 left"));

        // Passing the exam opens the gate: the locks go at the next update.
        gated->item()->gate->passed = true;
        page.updateCompanion();
        // The lock widget stays in place and is only hidden, unlike the items that never had one.
        QVERIFY(gated->lockMark()->isHidden());
        QVERIFY(itemById(page, kReading)->lockMark()->isHidden());

        // Turned off: no marks, no progress, no menu entry.
        companion::setEnabled(companion::kCoverageSetting, false);
        page.updateCompanion();
        QVERIFY(introItem->coverageMark()->isHidden());
        QVERIFY(page.progressLabel()->isHidden());
        // The entries are chosen when a menu is built, so a new menu is needed to see the
        // setting's effect; reset() deletes the old one.
        menu.reset(lessonItem->buildMenu());
        for (QAction *a : menu->actions())
            QVERIFY(!a->text().startsWith(QStringLiteral("mark as")));
        // The setting is stored outside the page, so it is turned on again and the marks are
        // cleared for the tests after this one.
        companion::setEnabled(companion::kCoverageSetting, true);
        QSqlQuery().exec(QStringLiteral("DELETE FROM metas WHERE key<>0"));
    }

    // The section header's menu queues every lesson of the section whose file is not complete,
    // each in the variant its own menu would choose; with every file complete it offers nothing.
    void sectionMenuQueuesItsLessons_data()
    {
        // The first section's one lesson to queue is 3000 bytes long. The hidden page, the lesson
        // without a file and the exam add nothing, so at most one download is expected.
        QTest::addColumn<qint64>("second");   // length of the section's lesson file, -1 for none
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<int>("queued");
        const QString add = QStringLiteral("Add Section to Download List");
        QTest::newRow("no file") << qint64(-1) << QStringList{add} << 1;
        QTest::newRow("partial") << qint64(1000) << QStringList{add} << 1;
        QTest::newRow("complete") << qint64(3000) << QStringList() << 0;
    }
    void sectionMenuQueuesItsLessons()
    {
        QFETCH(qint64, second);
        QFETCH(QStringList, items);
        QFETCH(int, queued);
        const QString folder = vltest::scratchDir(QStringLiteral("section"));
        if (second >= 0)
            writeFile(folder + QLatin1Char('/') + kLesson + QStringLiteral(".velt"), second);
        RecordingHost host;
        SCourse page(&host);
        page.showCourse(folder, info(), content(), {});
        const QList<WSegment *> sections = page.contentWidget()->findChildren<WSegment *>();
        QCOMPARE(sections.size(), 2);
        QMenu *menu = sections.first()->buildMenu();
        // For the complete file the expected list is empty: the menu is still built and returned,
        // but has no entries.
        QCOMPARE(actionTexts(menu), items);
        for (QAction *a : menu->actions())
            a->trigger();
        QCOMPARE(host.downloads.size(), queued);
        if (queued) {
            QCOMPARE(host.downloads.first().lesson->hexId(), kLesson);
            QCOMPARE(host.downloads.first().variant, 0); // no low-complexity file offered
        }
        delete menu;
        // The second section holds an audio lesson and a text page: only the lesson is queued.
        host.downloads.clear();
        menu = sections.last()->buildMenu();
        QCOMPARE(menu->actions().size(), 1);
        menu->actions().first()->trigger();
        // The audio lesson is queued although the exam before it is not passed: the gate holds
        // back opening, not downloading.
        QCOMPARE(host.downloads.size(), 1);
        QCOMPARE(host.downloads.first().lesson->hexId(), kGated);
        delete menu;
    }

    void clickPassesTheItemAndItsGateToTheWindow()
    {
        RecordingHost host;
        SCourse page(&host);
        page.showCourse(vltest::scratchDir(QStringLiteral("gate")), info(), content(), {});
        WContent *gated = itemById(page, kGated);
        WContent *exam = itemById(page, kExam);
        QTest::mouseClick(gated->nameLabel(), Qt::LeftButton);
        // The page passes on a locked item like any other; refusing it is left to the receiver, so
        // the request is recorded here.
        QCOMPARE(host.openedItems.size(), 1);
        QCOMPARE(host.openedItems.first().get(), gated->item().get());
        // The window refuses it with error 5 while the exam before it is not passed...
        QVERIFY(host.openedItems.first()->locked());
        // The gate is the very exam object the page lists, not a copy. That is why setting its
        // passed flag below changes the answer of locked() on the item recorded earlier.
        QCOMPARE(host.openedItems.first()->gate.get(), exam->item().get());
        // ...and lets it open once the exam is passed, without a rebuild.
        std::static_pointer_cast<ExamItem>(exam->item())->passed = true;
        QVERIFY(!host.openedItems.first()->locked());

        // A right click opens the lesson menu, not the item; a disabled page ignores clicks.
        bool menuShown = false;
        // The timer is set before the right click because the menu runs an event loop of its own:
        // the timer fires inside it, notes the popup and closes it, and only then does the click
        // return.
        QTimer::singleShot(0, [&menuShown] {
            if (QWidget *popup = QApplication::activePopupWidget()) {
                menuShown = qobject_cast<QMenu *>(popup) != nullptr;
                popup->close();
            }
        });
        QTest::mouseClick(gated, Qt::RightButton);
        QVERIFY(menuShown);
        page.setEnabled(false);
        QTest::mouseClick(itemById(page, kReading)->nameLabel(), Qt::LeftButton);
        // Still the one item from the first click: neither the right click nor the click on the
        // disabled page opened anything.
        QCOMPARE(host.openedItems.size(), 1);
    }

    void passedListUnlocksAtBuild()
    {
        RecordingHost host;
        SCourse page(&host);
        // With the exam's id in the passed list, its flag is set while the page is built, so the
        // gate is open from the start with no later update.
        page.showCourse(vltest::scratchDir(QStringLiteral("passed")), info(), content(), {kExam});
        QVERIFY(qobject_cast<WExam *>(itemById(page, kExam))->passed());
        QVERIFY(!itemById(page, kGated)->item()->locked());
    }

    // Renders both pages as a student sees them, for a look at right-to-left order and cutting.
    void renderPages()
    {
        const QString folder = vltest::scratchDir(QStringLiteral("render"));
        writeFile(folder + QLatin1Char('/') + kIntro + QStringLiteral(".velt"), 3 * 1048576);
        // Old rows would change which entry comes first in the list and spoil the picture.
        QSqlQuery(QStringLiteral("DELETE FROM courses"));
        QSqlQuery q;
        q.prepare(QStringLiteral("INSERT INTO courses (lid, cid, data, info, path, last) VALUES (?, ?, '[]', ?, ?, ?)"));
        const QStringList names{QStringLiteral("آموزش جامع برنامه نویسی پایتون از مقدماتی تا پیشرفته"),
                                QStringLiteral("طراحی رابط کاربری")};
        for (int i = 0; i < names.size(); ++i) {
            // The query is prepared once and bound anew each round, in the order of the question
            // marks. The ids are bytes 1 and 2 for one key and 7 and 8 for the other, and the
            // first name gets the higher "last" value.
            q.addBindValue(QByteArray(12, char(i + 1)));
            q.addBindValue(QByteArray(12, char(i + 7)));
            q.addBindValue(QString::fromUtf8(QJsonDocument(QJsonObject{
                {QStringLiteral("name"), names.at(i)},
                {QStringLiteral("desc"), QStringLiteral("<p>در این دوره از پایه تا ساخت یک پروژه کامل همراه شما هستیم.</p>")}})
                                                 .toJson(QJsonDocument::Compact)));
            q.addBindValue(folder);
            q.addBindValue(100 - i);
            QVERIFY(q.exec());
        }

        // In Persian, as a student sees them.
        QTranslator persian;
        QVERIFY(persian.load(QStringLiteral(":/qm/fa.qm")));
        // Installed before any widget is built, so that their texts are made in Persian. The other
        // tests compare English texts, so it is removed again at the end, while the object still
        // exists.
        QCoreApplication::installTranslator(&persian);
        RecordingHost host;
        QWidget window;
        window.setObjectName(QStringLiteral("window"));
        window.setStyleSheet(QStringLiteral("#window {background: #000}"));
        window.resize(350, 600);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        // Declared after the window and the host, the side panel is destroyed before both. It
        // leaves its parent on the way, so the window does not try to delete an object on the
        // stack.
        WSide side(&host, &window);
        layout->addWidget(&side);
        host.side = &side;
        side.createPages();
        window.show();
        // The clicks below go to the native window and the pictures show its layout, so both wait
        // until it is on the screen.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(window.grab().save(folder + QStringLiteral("/courses.png")));

        // A click goes through the list's kinetic scrolling to the entry.
        QWidget *title = side.courses()->entries().first()->nameLabel();
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, title->mapTo(&window, title->rect().center()));
        // The scrolling may hold back a press until it knows that no drag follows, so the opening
        // is waited for instead of being checked at once.
        QTRY_COMPARE(host.openedCourses.size(), 1);

        side.courses()->showAddCourse();
        auto *dialog = side.courses()->findChild<WAddCourse *>();
        QVERIFY(dialog);
        dialog->keyEdit()->setText(QStringLiteral("https://www.veltorin.test/12345"));
        dialog->addButton()->click();
        // isVisible() needs the parents to be shown too, so this also tells that the dialog is
        // still open after the refused entry.
        QVERIFY(dialog->errorLabel()->isVisible());
        QApplication::processEvents();
        QVERIFY(dialog->grab().save(folder + QStringLiteral("/addcourse.png")));
        dialog->closeButton()->click();

        side.showCourse(folder, info(), content(), {});
        const QList<WSegment *> segments = side.course()->contentWidget()->findChildren<WSegment *>();
        // Sections start collapsed. They are opened so that the picture shows their items and the
        // audio lesson has a place in the window to be clicked.
        for (WSegment *s : segments)
            s->head()->setExpanded(true);
        side.course()->setCurrent(itemById(*side.course(), kLesson)->item().get(), true);
        // Lets the pending layout work run before the picture is taken and positions are mapped
        // for the click.
        QApplication::processEvents();
        const QImage course = window.grab().toImage();
        QVERIFY(course.save(folder + QStringLiteral("/course.png")));
        QWidget *item = itemById(*side.course(), kGated)->nameLabel();
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, item->mapTo(&window, item->rect().center()));
        QTRY_COMPARE(host.openedItems.size(), 1);
        QCOMPARE(host.openedItems.first()->hexId(), kGated);

        // With its rows gone, the list is shown once more for the picture of a page without
        // courses.
        QSqlQuery(QStringLiteral("DELETE FROM courses"));
        side.showCourses();
        QApplication::processEvents();
        QVERIFY(window.grab().save(folder + QStringLiteral("/empty.png")));

        // Right to left: the back button sits at the right end of the header.
        const QPoint back = side.course()->backButton()->mapTo(&window, QPoint(0, 0));
        // Coordinates count from the left even in a right-to-left layout, so at the width of 350
        // asked for, the button has to start beyond 175.
        QVERIFY(back.x() > window.width() / 2);
        QCOMPARE(side.course()->backButton()->toolTip(), QStringLiteral("بازگشت به لیست دوره ها"));
        QCoreApplication::removeTranslator(&persian);
        qInfo("pages rendered into %s", qPrintable(folder));
    }
};

VL_TEST_MAIN(TestCoursePage)
#include "tst_scourse.moc"
