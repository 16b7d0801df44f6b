/*
 * Exercises the course list page, its dialogs and the sidebar around it against a real database
 * and real folders on disk. A test typically inserts rows or writes files, builds a page on a
 * recording host, acts through clicks or direct calls, and then checks the widgets, the rows and
 * the disk. The host keeps what the page asks of the window, such as a course to open, so a test
 * can inspect the request afterwards. The tests share one database connection and one replaceable
 * folder chooser, and both the courses table and the chooser are reset before a test starts. Pages
 * show what the table held at their last reload, so rows inserted directly need a reload before
 * they are looked at.
 */
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QVariant>

#include "core/companion.h"
#include "core/lessonsession.h"
#include "core/database.h"
#include "core/courselibrary.h"
#include "library/folderchooser.h"
#include "library/scourse.h"
#include "library/scourses.h"
#include "library/sdownloads.h"
#include "settings/ssettings.h"
#include "library/waction.h"
#include "library/waddcourse.h"
#include "library/wside.h"
#include "chrome/bbutton.h"
#include "tests/support/recordinghost.h"
#include "tests/support/testenv.h"
#include "chrome/dialogs.h"

namespace {

// A course is identified by the pair of lid and cid, and several tests reuse this lid with another
// cid. Each constant has 24 hexadecimal digits, which become 12 bytes in the database; the
// lesson's digits also serve as its file name.
const QString kLidHex = QStringLiteral("0123456789abcdef01234567");
const QString kCidHex = QStringLiteral("fedcba9876543210fedcba98");
const QString kLessonHex = QStringLiteral("a1a1a1a1a1a1a1a1a1a1a1a1");

// Short input works as well: "aa" becomes a single byte, which is enough where a test only needs
// ids that differ.
QByteArray bytes(const QString &hex)
{
    return QByteArray::fromHex(hex.toLatin1());
}

// Writes the row directly instead of going through addCourse, so a test can choose values such as
// the name and the time last opened. "last" is a variant so that it can also be null, for a course
// never opened. The default data is an empty lesson list.
void insertCourse(const QByteArray &lid, const QByteArray &cid, const QString &name, const QString &path,
                  const QVariant &last, const QByteArray &data = QByteArray("[]"))
{
    // Without a connection argument the query uses the application's default one, so the database
    // must have been opened before.
    QSqlQuery q;
    q.prepare(QStringLiteral("INSERT INTO courses (lid, cid, data, info, path, last) VALUES (?, ?, ?, ?, ?, ?)"));
    q.addBindValue(lid);
    q.addBindValue(cid);
    q.addBindValue(data);
    // The name is pasted into the JSON unescaped, so it must not contain quotes or backslashes.
    // The picture named here is the "data/cover.jpg" that the file deletion test expects to
    // disappear.
    q.addBindValue(QStringLiteral("{\"name\":\"%1\",\"desc\":\"<p>desc</p>\",\"img\":\"cover.jpg\"}").arg(name));
    q.addBindValue(path);
    q.addBindValue(last);
    // A failed check marks the test as failed but returns from this helper only; the calling test
    // runs on.
    QVERIFY(q.exec());
}

void writeFile(const QString &path, qint64 size)
{
    // Creates missing parent folders too, so callers can name a file such as "data/l.jpg" in a
    // folder that does not exist yet.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // Sets the length without writing any content, which keeps large files cheap. The tests look
    // only at the size and existence of these files.
    QVERIFY(f.resize(size));
}

// Returns -1 when the query yields no row, so a failed query cannot pass for an empty table.
int courseCount()
{
    QSqlQuery q(QStringLiteral("SELECT COUNT(*) FROM courses"));
    return q.next() ? q.value(0).toInt() : -1;
}

// Searches the owner's whole widget tree and skips hidden messages, so one already closed but not
// yet deleted is not taken for an open one. Null means that no message is showing, which one test
// relies on to prove that nothing was refused.
WMessage *openMessage(QWidget *owner)
{
    const QList<WMessage *> messages = owner->findChildren<WMessage *>();
    for (WMessage *m : messages) {
        if (m->isVisible())
            return m;
    }
    return nullptr;
}

// Relies on the order of the button row: the widget at index 1 must be the confirming button,
// whatever its caption. If the row is rearranged, the tests that confirm through this helper press
// something else.
void clickConfirm(WMessage *message)
{
    qobject_cast<QPushButton *>(message->buttons()->itemAt(1)->widget())->click();
}

} // namespace

// Qt Test runs the private slots as tests, except that a slot ending in "_data" supplies the rows
// for the test of the same name, which then runs once for each row.
class TestCoursesPage : public QObject
{
    Q_OBJECT
private slots:
    // Runs once before the tests. If the database does not open, Qt Test skips them, as their
    // queries would have no connection to use.
    void initTestCase()
    {
        QCOMPARE(openDatabase(), int(DbOk));
    }

    // Runs before each test and each data row. The constructor executes the statement at once. The
    // chooser is dropped because tests install lambdas that capture their own local variables by
    // reference, and those are gone once the test returns.
    void init()
    {
        QSqlQuery(QStringLiteral("DELETE FROM courses"));
        setFolderChooser(nullptr);
    }

    void listsMostRecentlyOpenedFirst()
    {
        const QString folder = vltest::scratchDir(QStringLiteral("order"));
        // The expected order differs from both the insertion order and the alphabet: 300 puts C
        // first and 100 puts A second. B and D have no time to sort by, so they are compared as a
        // set and may come in either order.
        insertCourse(bytes(QStringLiteral("aa")), bytes(QStringLiteral("01")), QStringLiteral("A"), folder, 100);
        insertCourse(bytes(QStringLiteral("bb")), bytes(QStringLiteral("02")), QStringLiteral("B"), folder, QVariant());
        insertCourse(bytes(QStringLiteral("cc")), bytes(QStringLiteral("03")), QStringLiteral("C"), folder, 300);
        insertCourse(bytes(QStringLiteral("dd")), bytes(QStringLiteral("04")), QStringLiteral("D"), folder, QString());

        RecordingHost host;
        SCourses page(&host);
        QCOMPARE(page.reload(), 4);
        QVERIFY(!page.isHidden());
        QStringList names;
        for (WCourse *entry : page.entries())
            names << entry->name();
        QCOMPARE(names.mid(0, 2), (QStringList{QStringLiteral("C"), QStringLiteral("A")}));
        // Never-opened courses come last, whether "last" is empty or missing.
        QCOMPARE(QSet<QString>(names.begin() + 2, names.end()), (QSet<QString>{QStringLiteral("B"), QStringLiteral("D")}));

        // A click on an entry asks the window to open that course; disabled, it does nothing.
        WCourse *first = page.entries().first();
        QTest::mouseClick(first->nameLabel(), Qt::LeftButton);
        QCOMPARE(host.openedCourses.size(), 1);
        QCOMPARE(host.openedCourses.first().first, bytes(QStringLiteral("cc")));
        // Disabling the page disables its children as well. This click goes to the entry itself
        // rather than to its label, and the count must stay at 1.
        page.setEnabled(false);
        QTest::mouseClick(first, Qt::LeftButton);
        QCOMPARE(host.openedCourses.size(), 1);
    }

    // Above the list, the lesson last played: course, lesson and where it stopped of its
    // length; a click asks to continue it. Nothing before a lesson was played, nothing once
    // its course is gone, nothing when turned off.
    void offersTheLessonToContinue()
    {
        // Only the courses table is emptied between tests, so this test clears configs itself:
        // here, so that nothing left over offers a lesson, and again at the end together with
        // metas, so that nothing stored here reaches later tests.
        QSqlQuery().exec(QStringLiteral("DELETE FROM configs"));
        RecordingHost host;
        SCourses page(&host);
        const QString folder = vltest::scratchDir(QStringLiteral("continue"));
        const QByteArray data = QStringLiteral(R"([{"type":"vid","_id":"%1","name":"Lesson One","stat":1,"time":330000,"size":[100]}])")
                                    .arg(kLessonHex)
                                    .toUtf8();
        insertCourse(bytes(kLidHex), bytes(kCidHex), QStringLiteral("Python"), folder, 100, data);
        page.reload();
        QVERIFY(!page.continueEntry());

        companion::storeContinue(bytes(kLidHex), bytes(kCidHex), bytes(kLessonHex));
        // The position is in seconds while the lesson's "time" is in milliseconds: 100 is shown as
        // 01:40, and 330000 is 330 seconds, shown as 05:30.
        LessonSession::storeResumePosition(bytes(kLessonHex), 100);
        page.reload();
        WContinue *entry = page.continueEntry();
        QVERIFY(entry);
        const QString text = entry->textLabel()->text();
        QVERIFY2(text.contains(QStringLiteral("Continue")) && text.contains(QStringLiteral("Python"))
                     && text.contains(QStringLiteral("Lesson One")) && text.contains(QStringLiteral("01:40 of 05:30")),
                 qPrintable(text));
        // It stands above the courses.
        QLayout *list = entry->parentWidget()->layout();
        // A lower index in the layout means higher on the page, so the comparison checks the order
        // without depending on pixel positions.
        QVERIFY(list->indexOf(entry) < list->indexOf(page.entries().first()));
        // Laid out first: the list's kinetic scrolling hands the click to the widget under it.
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QTest::mouseClick(entry, Qt::LeftButton);
        QVERIFY(host.openedCourses.isEmpty());
        // The request is the lid, cid and lesson id joined in that order, 12 bytes each and 36 in
        // all. The list of opened courses stays empty because continuing is a separate request
        // from opening.
        QCOMPARE(host.continued, QList<QByteArray>{bytes(kLidHex) + bytes(kCidHex) + bytes(kLessonHex)});

        companion::setEnabled(companion::kContinueSetting, false);
        page.reload();
        QVERIFY(!page.continueEntry());
        // Switched on again before the course is deleted, so that the missing entry in the next
        // check can only come from the missing course.
        companion::setEnabled(companion::kContinueSetting, true);

        QSqlQuery(QStringLiteral("DELETE FROM courses"));
        page.reload();
        QVERIFY(!page.continueEntry());
        QSqlQuery().exec(QStringLiteral("DELETE FROM configs"));
        QSqlQuery().exec(QStringLiteral("DELETE FROM metas"));
    }

    void emptyLibraryOffersAddCourse()
    {
        RecordingHost host;
        SCourses page(&host);
        QCOMPARE(page.reload(), 0);
        QVERIFY(page.entries().isEmpty());
        // The button is looked up by its object name, so renaming the object fails this test even
        // if the button still works.
        QVERIFY(page.findChild<QPushButton *>(QStringLiteral("addCourse")));
    }

    void sizeButtonShowsWholeMebibytes_data()
    {
        QTest::addColumn<QList<qint64>>("files");
        QTest::addColumn<QString>("text");
        // The sizes are added up first and the total is then cut down to whole units of 1048576
        // bytes: 1048576 + 524288 = 1572864, which is 1.5 units and shows 1MB. The next row, one
        // byte short of a unit, shows 0MB, so there is no rounding up.
        QTest::newRow("1.5 MiB in two files") << QList<qint64>{1048576, 524288} << QStringLiteral("1MB");
        QTest::newRow("one byte short of 1 MiB") << QList<qint64>{1048575} << QStringLiteral("0MB");
        QTest::newRow("empty folder") << QList<qint64>{} << QStringLiteral("0MB");
    }
    void sizeButtonShowsWholeMebibytes()
    {
        QFETCH(QList<qint64>, files);
        QFETCH(QString, text);
        const QString folder = vltest::scratchDir(QStringLiteral("size"));
        // These files lie directly in the course folder and make up the whole expected total. The
        // 5 MiB picture written after them would turn 1MB into 6MB if it were counted.
        for (int i = 0; i < files.size(); ++i)
            writeFile(folder + QStringLiteral("/f%1.velt").arg(i), files.at(i));
        // Sub-folders do not count.
        writeFile(folder + QStringLiteral("/data/big.jpg"), 5 * 1048576);
        insertCourse(bytes(kLidHex), bytes(kCidHex), QStringLiteral("S"), folder, 1);

        RecordingHost host;
        SCourses page(&host);
        QCOMPARE(page.reload(), 1);
        QCOMPARE(page.entries().first()->sizeButton()->text(), text);
        QCOMPARE(page.entries().first()->sizeButton()->toolTip(), folder);
    }

    void missingFolderShowsZeroAndOffersCopy()
    {
        // The last path component is never created, so the row points to a folder that is not on
        // disk. The entry must still appear, with a size of zero, and its path must still be
        // available to copy.
        const QString folder = vltest::scratchDir(QStringLiteral("gone")) + QStringLiteral("/missing");
        insertCourse(bytes(kLidHex), bytes(kCidHex), QStringLiteral("S"), folder, 1);
        RecordingHost host;
        SCourses page(&host);
        page.reload();
        WCourse *entry = page.entries().first();
        QCOMPARE(entry->sizeButton()->text(), QStringLiteral("0MB"));
        entry->showStorageLocation();
        WMessage *message = openMessage(entry);
        QVERIFY(message);
        QVERIFY(message->label()->text().contains(folder));
        clickConfirm(message); // "Copy"
        QCOMPARE(QApplication::clipboard()->text(), folder);
    }

    void menuOffersEveryActionAndLabelsTriggerThem()
    {
        insertCourse(bytes(kLidHex), bytes(kCidHex), QStringLiteral("M"), vltest::scratchDir(QStringLiteral("menu")), 1);
        RecordingHost host;
        SCourses page(&host);
        page.reload();
        WCourse *entry = page.entries().first();
        QMenu *menu = entry->buildMenu();
        QStringList texts;
        // Each action has to be a WAction, whose text is shown by a label inside the menu; the
        // click further down depends on finding that label.
        for (QAction *a : menu->actions()) {
            QVERIFY(qobject_cast<WAction *>(a));
            texts << a->text();
        }
        QCOMPARE(texts, (QStringList{QStringLiteral("Support Page"), QStringLiteral("Download Page"),
                                     QStringLiteral("Show Storage Location"), QStringLiteral("Change Storage Location"),
                                     QStringLiteral("Delete Files"), QStringLiteral("Delete Course")}));

        // A click on an entry's label runs its action once and closes the menu.
        QString offered;
        // Returning an empty string counts as cancelling, so the action runs without changing the
        // course. The recorded title is the proof that it ran.
        setFolderChooser([&](QWidget *, const QString &title, const QString &) {
            offered = title;
            return QString();
        });
        // popup returns at once, where exec would block until the menu closes. The wait that
        // follows lets the menu be laid out, so that the click lands on the label.
        menu->popup(QPoint(10, 10));
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        QLabel *change = nullptr;
        for (QLabel *label : menu->findChildren<QLabel *>()) {
            if (label->text() == QLatin1String("Change Storage Location"))
                change = label;
        }
        QVERIFY(change);
        QTest::mouseClick(change, Qt::LeftButton);
        QCOMPARE(offered, QStringLiteral("Choose New Location"));
        QVERIFY(!menu->isVisible());
        delete menu;
    }

    void changeStorageLocationStoresTheChosenFolder()
    {
        const QString oldFolder = vltest::scratchDir(QStringLiteral("old"));
        const QString newFolder = vltest::scratchDir(QStringLiteral("new"));
        writeFile(oldFolder + QStringLiteral("/") + kLessonHex + QStringLiteral(".velt"), 10);
        insertCourse(bytes(kLidHex), bytes(kCidHex), QStringLiteral("M"), oldFolder, 1);
        // Shares the lid and the folder with the first course and differs in its cid, so an update
        // that matched on the lid or the old path alone would change this row too. Its "last" of 0
        // sorts it after the first course's 1, both on the page and in the query below.
        insertCourse(bytes(kLidHex), bytes(QStringLiteral("99")), QStringLiteral("Other"), oldFolder, 0);
        RecordingHost host;
        SCourses page(&host);
        page.reload();
        WCourse *entry = page.entries().first();

        QString start;
        // The chooser has to open at the course's present folder, and an empty result must leave
        // the path as it was.
        setFolderChooser([&](QWidget *, const QString &, const QString &from) {
            start = from;
            return QString(); // cancelled
        });
        entry->changeStorageLocation();
        QCOMPARE(start, oldFolder);
        QCOMPARE(entry->path(), oldFolder);

        setFolderChooser([&](QWidget *, const QString &, const QString &) { return newFolder; });
        entry->changeStorageLocation();
        QCOMPARE(entry->path(), newFolder);
        QSqlQuery q(QStringLiteral("SELECT cid, path FROM courses ORDER BY last DESC"));
        QVERIFY(q.next());
        QCOMPARE(q.value(1).toString(), newFolder);
        QVERIFY(q.next());
        QCOMPARE(q.value(1).toString(), oldFolder); // only this course's row changed
        // Nothing is moved.
        QVERIFY(QFile::exists(oldFolder + QStringLiteral("/") + kLessonHex + QStringLiteral(".velt")));
    }

    // Every new course is offered a folder of its own, and a folder another course keeps its
    // files in is refused, by "Add Course" and by "Change Storage Location", naming that course:
    // sharing one would let each course's clean-up and "Delete Files" take the other's files.
    void eachCourseKeepsItsOwnFolder()
    {
        const QString firstKey = kLidHex + QLatin1Char(':') + kCidHex;
        const QString secondKey = kLidHex + QStringLiteral(":00000000000000000000c002");
        const QString thirdKey = kLidHex + QStringLiteral(":00000000000000000000c003");
        RecordingHost host;
        SCourses page(&host);
        page.reload();

        // Adds a course with the folder the dialog proposes and returns that folder, or an empty
        // string if the dialog refuses. The field holds native separators, so the path is
        // converted back before it is used for comparisons.
        const auto addWithDefaultFolder = [&page](const QString &key) {
            page.showAddCourse();
            WAddCourse *dialog = page.findChild<WAddCourse *>();
            const QString folder = QDir::fromNativeSeparators(dialog->folderEdit()->text());
            dialog->keyEdit()->setText(key);
            const bool added = dialog->tryAdd();
            // A refused dialog stays open, so it has to be closed here before the next one is
            // opened.
            if (!added)
                dialog->closeButton()->click();
            // Carries out pending deleteLater calls now, as no event loop runs between the steps.
            // Otherwise the next findChild could return the old dialog instead of the new one.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return added ? folder : QString();
        };
        const QString first = addWithDefaultFolder(firstKey);
        const QString second = addWithDefaultFolder(secondKey);
        QVERIFY(!first.isEmpty() && !second.isEmpty());
        QVERIFY2(first != second, qPrintable(first));
        // The proposed folders differ but lie side by side in the same parent, so neither is
        // nested in the other.
        QCOMPARE(QFileInfo(first).path(), QFileInfo(second).path());
        QVERIFY(QFileInfo(first).isDir() && QFileInfo(second).isDir());
        QCOMPARE(courseCount(), 2);

        // The first course's folder, spelt another way, for a third course.
        QSqlQuery named;
        named.prepare(QStringLiteral("UPDATE courses SET info = ? WHERE cid = ?"));
        // The angle brackets tell two kinds of text apart. The dialog's error label must hold them
        // unchanged, while the message box must hold them escaped as &lt; and &gt;, or they would
        // be read there as markup.
        named.addBindValue(QStringLiteral("{\"name\":\"دوره <اول>\"}"));
        named.addBindValue(bytes(kCidHex));
        QVERIFY(named.exec());
        page.showAddCourse();
        WAddCourse *dialog = page.findChild<WAddCourse *>();
        dialog->keyEdit()->setText(thirdKey);
        // The trailing slash and native separators make this a different string for the same
        // folder, so paths must be brought to one form before they are compared.
        dialog->folderEdit()->setText(QDir::toNativeSeparators(first + QStringLiteral("/")));
        dialog->addButton()->click();
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->errorLabel()->text(), QStringLiteral("Folder Used By دوره <اول>."));
        QCOMPARE(courseCount(), 2);
        dialog->closeButton()->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(int(addCourse(thirdKey, first)), int(AddCourseFolderInUse));
        // Nested either way is shared too (the outer course's clean-up would reach the inner
        // one's files); a sibling whose name merely starts the same is not.
        QCOMPARE(int(addCourse(thirdKey, first + QStringLiteral("/inner"))), int(AddCourseFolderInUse));
        QCOMPARE(int(addCourse(thirdKey, QFileInfo(first).path())), int(AddCourseFolderInUse));
        QVERIFY(!courseUsingFolder(first + QStringLiteral("0")).found);
        QCOMPARE(courseCount(), 2);

        // "Change Storage Location" of the second course to the first one's folder.
        page.reload();
        // Found by its cid rather than by position, so the test does not depend on how two freshly
        // added courses are sorted.
        WCourse *entry = nullptr;
        for (WCourse *e : page.entries())
            if (e->cid() == bytes(QStringLiteral("00000000000000000000c002")))
                entry = e;
        QVERIFY(entry);
        setFolderChooser([&](QWidget *, const QString &, const QString &) { return first; });
        entry->changeStorageLocation();
        WMessage *message = openMessage(entry);
        QVERIFY(message);
        QVERIFY2(message->label()->text().contains(QStringLiteral("Folder Used By دوره &lt;اول&gt;.")), qPrintable(message->label()->text()));
        message->closeButton()->click();
        // After the refusal, both the entry and its row must still hold the old folder, or the
        // page and the database would disagree until the next reload.
        QCOMPARE(entry->path(), second);
        QSqlQuery path;
        path.prepare(QStringLiteral("SELECT path FROM courses WHERE cid = ?"));
        path.addBindValue(bytes(QStringLiteral("00000000000000000000c002")));
        QVERIFY(path.exec() && path.next());
        QCOMPARE(path.value(0).toString(), second);
        // Its own folder, or a free one, is fine.
        setFolderChooser([&](QWidget *, const QString &, const QString &) { return second; });
        // The search for a course using the folder has to leave out the course being changed;
        // otherwise choosing its present folder again would be refused.
        entry->changeStorageLocation();
        QVERIFY(!openMessage(entry));
        const QString free = vltest::scratchDir(QStringLiteral("free"));
        setFolderChooser([&](QWidget *, const QString &, const QString &) { return free; });
        entry->changeStorageLocation();
        QCOMPARE(entry->path(), free);
    }

    void deleteCourseRemovesTheRowOnlyOnConfirm()
    {
        const QString folder = vltest::scratchDir(QStringLiteral("delcourse"));
        writeFile(folder + QStringLiteral("/") + kLessonHex + QStringLiteral(".velt"), 10);
        insertCourse(bytes(kLidHex), bytes(kCidHex), QStringLiteral("Only"), folder, 1);
        RecordingHost host;
        QWidget window;
        // Builds the whole sidebar instead of a lone page, because deleting a course also has to
        // reach the queue held by the downloads page.
        WSide side(&host, &window);
        host.side = &side;
        side.createPages();
        QCOMPARE(side.courses()->entries().size(), 1);

        WCourse *entry = side.courses()->entries().first();
        entry->confirmDeleteCourse();
        WMessage *message = openMessage(entry);
        QVERIFY(message);
        QVERIFY(message->label()->text().contains(QStringLiteral("Only")));
        message->closeButton()->click(); // "Cancel"
        QCOMPARE(courseCount(), 1);

        // The course's queue entry goes with it; another course's stays.
        QVERIFY(side.downloads()->addEntry(bytes(kLidHex), bytes(kCidHex), bytes(kLessonHex), false, 10, QStringLiteral("L")));
        // Has the same lid and lesson id as the entry above and differs only in its cid, so
        // removal must match the course's full id pair. Matching on the lid alone would empty the
        // queue.
        QVERIFY(side.downloads()->addEntry(bytes(kLidHex), bytes(kLessonHex), bytes(kLessonHex), false, 10, QStringLiteral("O")));
        QCOMPARE(side.downloads()->queue()->entries().size(), size_t(2));
        QSignalSpy reloaded(side.courses(), &SCourses::listChanged);
        entry->confirmDeleteCourse();
        clickConfirm(openMessage(entry));
        QCOMPARE(courseCount(), 0);
        QCOMPARE(side.downloads()->queue()->entries().size(), size_t(1));
        QCOMPARE(side.downloads()->queue()->entries().front().name, QStringLiteral("O"));
        // The row and the queue entry are gone as soon as the click returns, but the list's signal
        // and its rebuilding may come later from the event loop, so both are waited for.
        QTRY_COMPARE(reloaded.count(), 1);
        QTRY_VERIFY(side.courses()->entries().isEmpty());
        // The folder and its files stay.
        QVERIFY(QFile::exists(folder + QStringLiteral("/") + kLessonHex + QStringLiteral(".velt")));
    }

    void deleteFilesTakesOnlyTheCoursesFiles_data()
    {
        QTest::addColumn<bool>("foreign");
        QTest::newRow("folder shared with the user's files") << true;
        QTest::newRow("folder of the course alone") << false;
    }
    void deleteFilesTakesOnlyTheCoursesFiles()
    {
        QFETCH(bool, foreign);
        // The course gets a sub-folder of the scratch folder, because in the second row the
        // deletion is expected to remove the course folder itself.
        const QString folder = vltest::scratchDir(QStringLiteral("delfiles")) + QStringLiteral("/course");
        // The first lesson has a second size other than zero and gets two files, the second one
        // with "L" added to its name. The other lesson's second size is 0 and it gets one file.
        // Only the first lesson names a picture.
        const QByteArray data = QStringLiteral("[{\"type\":\"vid\",\"_id\":\"%1\",\"stat\":1,\"size\":[10,5],\"img\":\"l.jpg\"},"
                                               "{\"type\":\"aud\",\"_id\":\"%2\",\"stat\":0,\"size\":[10,0]}]")
                                    .arg(kLessonHex, QStringLiteral("b2b2b2b2b2b2b2b2b2b2b2b2"))
                                    .toUtf8();
        const QStringList courseFiles{kLessonHex + QStringLiteral(".velt"), kLessonHex + QStringLiteral("L.velt"),
                                      QStringLiteral("b2b2b2b2b2b2b2b2b2b2b2b2.velt"), QStringLiteral("data/l.jpg"),
                                      QStringLiteral("data/cover.jpg")};
        for (const QString &name : courseFiles)
            writeFile(folder + QLatin1Char('/') + name, 10);
        // Chosen to resemble the course's own files: "holiday.velt" has the same extension and
        // "data/mine.jpg" lies in the same sub-folder. Deleting by extension, or clearing "data"
        // as a whole, would take them too.
        const QStringList userFiles{QStringLiteral("notes.txt"), QStringLiteral("holiday.velt"),
                                    QStringLiteral("data/mine.jpg"), QStringLiteral("photos/a.jpg")};
        if (foreign) {
            for (const QString &name : userFiles)
                writeFile(folder + QLatin1Char('/') + name, 10);
        }
        insertCourse(bytes(kLidHex), bytes(kCidHex), QStringLiteral("F"), folder, 1, data);

        RecordingHost host;
        SCourses page(&host);
        page.reload();
        WCourse *entry = page.entries().first();
        entry->confirmDeleteFiles();
        WMessage *message = openMessage(entry);
        QVERIFY(message->label()->text().contains(QStringLiteral("Delete F Files?")));
        // Every lesson file is named to whatever writes it while it still exists.
        QStringList released;
        // Connected before the click, since the signals come while the files are being deleted. A
        // path is recorded only if its file still exists at that moment, so a signal sent too late
        // would leave the list short. Pictures are not announced, which is why three names are
        // expected for five files.
        connect(&page, &SCourses::releaseFile, this, [&](const QString &path) {
            if (QFile::exists(path))
                released << QFileInfo(path).fileName();
        });
        clickConfirm(message);
        QCOMPARE(released, (QStringList{kLessonHex + QStringLiteral(".velt"), kLessonHex + QStringLiteral("L.velt"),
                                        QStringLiteral("b2b2b2b2b2b2b2b2b2b2b2b2.velt")}));

        for (const QString &name : courseFiles)
            QVERIFY2(!QFile::exists(folder + QLatin1Char('/') + name), qPrintable(name));
        if (foreign) {
            for (const QString &name : userFiles)
                QVERIFY2(QFile::exists(folder + QLatin1Char('/') + name), qPrintable(name));
        } else {
            // With nothing else left inside, the emptied folder goes as well; with the user's
            // files present it has to stay.
            QVERIFY(!QDir(folder).exists());
        }
        QCOMPARE(courseCount(), 1); // the course stays in the library
    }

    void addCourseReadsKeysAndLinks_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("lid:cid") << kLidHex + QLatin1Char(':') + kCidHex << true;
        // Surrounding white space, spaces around the separator and upper case are all accepted,
        // and the stored ids must equal those of the plain form.
        QTest::newRow("upper case, spaces") << QStringLiteral("  ") + kLidHex.toUpper() + QStringLiteral(" / ")
                                                   + kCidHex.toUpper() + QStringLiteral("\n")
                                            << true;
        QTest::newRow("support page link") << QStringLiteral("https://www.veltorin.test/") + kLidHex + QLatin1Char('/')
                                                  + kCidHex
                                           << true;
        // The link has a run of 32 digits between the two ids. It must be passed over as a whole,
        // not cut down to its first 24 digits, or three ids would be found and the link refused.
        QTest::newRow("download page link") << QStringLiteral("https://www.veltorin.test/download/") + kLidHex
                                                   + QStringLiteral("/0123456789abcdef0123456789abcdef/#") + kCidHex
                                            << true;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("one id") << kLidHex << false;
        QTest::newRow("23 digits") << kLidHex + QLatin1Char(':') + kCidHex.left(23) << false;
        // One digit too many must fail just like one too few; the run is not shortened to fit.
        // Exactly two runs of 24 digits are needed, which is also why the row with three ids is
        // refused.
        QTest::newRow("25 digits") << kLidHex + QLatin1Char(':') + kCidHex + QLatin1Char('0') << false;
        QTest::newRow("three ids") << kLidHex + QLatin1Char(':') + kCidHex + QLatin1Char(':') + kCidHex << false;
        QTest::newRow("not hexadecimal") << kLidHex + QLatin1Char(':') + kCidHex.left(23) + QLatin1Char('g') << false;
    }
    void addCourseReadsKeysAndLinks()
    {
        QFETCH(QString, key);
        QFETCH(bool, accepted);
        const QString folder = vltest::scratchDir(QStringLiteral("add")) + QStringLiteral("/new course");
        RecordingHost host;
        SCourses page(&host);
        page.reload();
        // Created after the reload, so it counts only the signals that adding the course causes.
        QSignalSpy added(&page, &SCourses::listChanged);
        page.showAddCourse();
        WAddCourse *dialog = page.findChild<WAddCourse *>();
        QVERIFY(dialog && dialog->isVisible());
        dialog->keyEdit()->setText(key);
        dialog->folderEdit()->setText(folder);
        dialog->addButton()->click();

        if (accepted) {
            QCOMPARE(added.count(), 1);
            QSqlQuery q(QStringLiteral("SELECT lid, cid, path, info, data, sync, last FROM courses"));
            QVERIFY(q.next());
            QCOMPARE(q.value(0).toByteArray(), bytes(kLidHex));
            QCOMPARE(q.value(1).toByteArray(), bytes(kCidHex));
            QCOMPARE(q.value(2).toString(), folder);
            // A new course starts with a sync value of 0 but with a "last" above 0, so it is
            // listed among the opened courses rather than after them.
            QCOMPARE(q.value(5).toLongLong(), 0);
            QVERIFY(q.value(6).toLongLong() > 0);
            QVERIFY(QDir(folder).exists());
            // The dialog is deleted from the event loop after it closes, so its disappearance is
            // waited for.
            QTRY_VERIFY(!page.findChild<WAddCourse *>());
        } else {
            // A refusal leaves no trace in the table and sends no signal, and the dialog stays
            // open with its error so that the key can be corrected.
            QCOMPARE(added.count(), 0);
            QCOMPARE(courseCount(), 0);
            QVERIFY(dialog->isVisible());
            QVERIFY(dialog->errorLabel()->isVisible());
            QCOMPARE(dialog->errorLabel()->text(), QStringLiteral("Key Invalid."));
            dialog->closeButton()->click();
        }
    }

    void addCourseRefusesRepeatsAndBadFolders()
    {
        const QString key = kLidHex + QLatin1Char(':') + kCidHex;
        const QString folder = vltest::scratchDir(QStringLiteral("repeat"));
        // The folder must be an absolute path; a relative one would depend on the working
        // directory. An empty one gets the same result. Neither attempt may leave a row, or the
        // valid call that follows would report a repeat.
        QCOMPARE(addCourse(key, QStringLiteral("relative/folder")), AddCourseBadFolder);
        QCOMPARE(addCourse(key, QString()), AddCourseBadFolder);
        QCOMPARE(addCourse(key, folder), AddCourseOk);
        // Both the key and the folder are taken by now, and the repeated key decides the result:
        // the answer is that the course exists, not that its folder is in use.
        QCOMPARE(addCourse(key, folder), AddCourseExists);
        QCOMPARE(courseCount(), 1);

        RecordingHost host;
        SCourses page(&host);
        QCOMPARE(page.reload(), 1);
        // Without documents yet the entry still has a title to click.
        QCOMPARE(page.entries().first()->nameLabel()->text(), QStringLiteral("New Course"));
        page.showAddCourse();
        WAddCourse *dialog = page.findChild<WAddCourse *>();
        dialog->keyEdit()->setText(key);
        dialog->folderEdit()->setText(folder);
        dialog->addButton()->click();
        QCOMPARE(dialog->errorLabel()->text(), QStringLiteral("Course Exists."));
        // Returns a QString, not the string builder, which would refer to the lambda's temporaries.
        setFolderChooser([&](QWidget *, const QString &, const QString &) -> QString { return folder + QStringLiteral("/x"); });
        dialog->chooseButton()->click();
        QCOMPARE(QDir::fromNativeSeparators(dialog->folderEdit()->text()), folder + QStringLiteral("/x"));
        dialog->closeButton()->click();
    }

    void sidebarNavigatesBetweenPages()
    {
        const QString folder = vltest::scratchDir(QStringLiteral("side"));
        insertCourse(bytes(kLidHex), bytes(kCidHex), QStringLiteral("Nav"), folder, 1);
        RecordingHost host;
        QWidget window;
        window.resize(400, 600);
        // Declared after the host and the window, so it is destroyed before them. If the window
        // went first, it would delete its child, which lives on the stack.
        WSide side(&host, &window);
        host.side = &side;
        side.createPages();
        window.show();
        QCOMPARE(side.minimumWidth(), 350);
        QVERIFY(side.courses()->isVisible());

        QTest::mouseClick(side.courses()->settingsButton(), Qt::LeftButton);
        QVERIFY(side.settings()->isVisible());
        QVERIFY(!side.courses()->isVisible());
        QCOMPARE(host.logos, 1);
        // A course deleted meanwhile is gone when the list comes back.
        QSqlQuery(QStringLiteral("DELETE FROM courses"));
        // Changes the table without telling the page, so "Second" can only appear if going back
        // reloads the list.
        insertCourse(bytes(kLidHex), bytes(QStringLiteral("77")), QStringLiteral("Second"), folder, 1);
        QTest::mouseClick(side.settings()->backButton(), Qt::LeftButton);
        QVERIFY(side.courses()->isVisible());
        QVERIFY(!side.settings()->isVisible());
        QCOMPARE(side.courses()->entries().size(), 1);
        QCOMPARE(side.courses()->entries().first()->name(), QStringLiteral("Second"));

        QTest::mouseClick(side.courses()->downloadsButton(), Qt::LeftButton);
        QVERIFY(side.downloads()->isVisible());
        // The count rises by one for each of the two pages opened from the list: 1 after the
        // settings and exactly 2 now, so going back in between added nothing.
        QCOMPARE(host.logos, 2);
        QTest::mouseClick(side.downloads()->backButton(), Qt::LeftButton);
        QVERIFY(side.courses()->isVisible());
        QVERIFY(!side.downloads()->isVisible());

        // A name and an empty lesson list are enough to open the course page; no files in the
        // folder are needed.
        side.showCourse(folder, QJsonObject{{QStringLiteral("name"), QStringLiteral("Nav")}}, QJsonArray(), {});
        QVERIFY(side.course()->isVisible());
        QVERIFY(!side.courses()->isVisible());
        QTest::mouseClick(side.course()->backButton(), Qt::LeftButton);
        QCOMPARE(host.closes, 1);
        QVERIFY(side.courses()->isVisible());
        QVERIFY(!side.course()->isVisible());
        // Being visible is not enough: a page left with updates switched off after the change of
        // pages would be shown but not repainted.
        QVERIFY(side.courses()->updatesEnabled());
    }
};

// The include that follows is needed because the Q_OBJECT class is defined in a source file rather
// than a header, so its generated code has to be compiled in here.
VL_TEST_MAIN(TestCoursesPage)
#include "tst_scourses.moc"
