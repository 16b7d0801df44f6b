/*
 * Feeds small JSON documents through the course builder and checks what comes out, then checks the
 * clean-up of lesson files and the stored list of passed exams that depend on it. The usual path
 * is bytes to parseCourseContent, its array to buildCourseContent, and the resulting CourseContent
 * to the comparisons; its lessonIds set is also what the clean-up tests hand to cleanLessonFiles.
 * Slots ending in _data fill a table, and Qt Test then runs the slot of the same name once per
 * row, with QFETCH reading the columns by name. The database opened at the start is shared by the
 * whole run, so rows one test writes stay visible to later ones until something deletes them.
 */
#include <QDir>
#include <QUrl>
#include <QTextDocument>
#include <QTextBlock>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QVariant>

#include "core/config.h"
#include "core/database.h"
#include "core/course.h"
#include "core/courselibrary.h"
#include "core/passedexams.h"
#include "tests/support/testenv.h"

#include <limits>

namespace {

// Ids of the shape the server uses: 24 hexadecimal digits.
const QString kLessonA = QStringLiteral("aaaaaaaaaaaaaaaaaaaaaaaa");
const QString kLessonB = QStringLiteral("bbbbbbbbbbbbbbbbbbbbbbbb");
// No course document built here lists this id or the two after it, so files named after them are
// the ones a clean-up is expected to remove. If a test starts naming one of them in its JSON, the
// expected deletion counts change.
const QString kUnknown = QStringLiteral("cccccccccccccccccccccccc");
const QString kUnknownLowOnly = QStringLiteral("dddddddddddddddddddddddd");
const QString kUnknownBesideFolder = QStringLiteral("eeeeeeeeeeeeeeeeeeeeeeee");

// Parses and builds in one step with an empty info object, so c.info is not worth checking on its
// result. itemFields compares LessonItem::folder with the default folder written here, so the two
// have to change together.
CourseContent build(const QByteArray &json, const QStringList &passed = {}, const QString &folder = QStringLiteral("/courses/c1"))
{
    return buildCourseContent(folder, QJsonObject(), parseCourseContent(json), passed);
}

// Collects from the flat items list, which also holds the items placed inside sections, so the
// result shows the numbering across the whole course in document order.
QList<int> numbers(const CourseContent &c)
{
    QList<int> out;
    for (const auto &item : c.items)
        out.append(item->number);
    return out;
}

// Creates the file or truncates an existing one; the parent folder has to exist already, because
// QFile does not create folders. A failed QVERIFY2 leaves only this helper: the failure is
// recorded, but the calling test runs on.
void touch(const QString &path, const QByteArray &bytes = "x")
{
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
    f.write(bytes);
}

// Makes one "vid" element. size0 is the length of the normal file and size1 that of the low one,
// so the default leaves the lesson without a low variant. The id lands in both _id and name
// because arg() replaces each occurrence of %1; it must not contain a percent marker itself, or
// the later arg() calls would fill it.
QString lessonElement(const QString &id, int stat, int size0, int size1 = 0)
{
    return QStringLiteral(R"({"type":"vid","_id":"%1","stat":%2,"size":[%3,%4],"name":"L %1"})")
        .arg(id)
        .arg(stat)
        .arg(size0)
        .arg(size1);
}

} // namespace

// Qt Test runs the private slots in the order they are declared, so a new test that writes to the
// database affects those declared after it.
class TestCourse : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this before the first test and skips the rest if it fails, so the tests using
    // SQL can rely on an open database.
    void initTestCase() { QCOMPARE(openDatabase(), int(DbOk)); }

    void courseInfo()
    {
        // The course's own _id comes back as the plain string "c9"; the rule of 24 hexadecimal
        // digits applies to the ids of lessons, exams and questions, not to this one. The extra
        // key x is ignored.
        const QJsonObject info = parseCourseInfo(R"({"name":"دوره","desc":"<p>d</p>","_id":"c9","img":"c.png","x":1})");
        const CourseContent c = buildCourseContent(QStringLiteral("/c"), info, QJsonArray(), {});
        QCOMPARE(c.info.name, QStringLiteral("دوره"));
        QCOMPARE(c.info.desc, QStringLiteral("<p>d</p>"));
        QCOMPARE(c.info.id, QStringLiteral("c9"));
        QCOMPARE(c.info.img, QStringLiteral("c.png"));
    }

    void emptyContent()
    {
        // A course without elements is a valid result with empty containers, not an error.
        const CourseContent c = build("[]");
        QVERIFY(c.entries.empty());
        QVERIFY(c.items.empty());
        QVERIFY(c.lessonIds.isEmpty());
    }

    void numberingSkipsUnknownTypes()
    {
        // Traced: txt takes 1, seg none, vid 2, exm 3, xyz uses up 4 without making an item, the
        // hidden txt takes none, dls gets 5.
        const CourseContent c = build(R"([
            {"type":"txt","stat":1},
            {"type":"seg","stat":1,"name":"S"},
            {"type":"vid","stat":1,"size":[10,0],"_id":"000000000000000000000001"},
            {"type":"exm","stat":1,"_id":"0000000000000000000000e1"},
            {"type":"xyz","stat":1},
            {"type":"txt","stat":0},
            {"type":"dls","stat":1}])");
        // Sections take no number, numbering runs on across them, the unknown type uses 4
        // and the hidden text page uses none.
        QCOMPARE(numbers(c), (QList<int>{1, 2, 3, 5}));
        QCOMPARE(c.items[0]->kind, int(KindText));
        QCOMPARE(c.items[1]->kind, int(KindLesson));
        QCOMPARE(c.items[2]->kind, int(KindExam));
        QCOMPARE(c.items[3]->kind, int(KindText));
        // A "dls" element is a text item by kind, so the icon is what tells it from a "txt" page
        // here.
        QCOMPARE(c.items[3]->icon(), QStringLiteral(":/img/dls.svg"));
    }

    void placementAndHiddenSections()
    {
        // Items go to the last shown section before them. "Hidden" has stat 0 and opens nothing,
        // so it does not end "First" either, and the text after it still belongs there.
        const CourseContent c = build(R"([
            {"type":"txt","stat":1,"name":"before"},
            {"type":"seg","stat":1,"name":"First","desc":"<b>d</b>"},
            {"type":"txt","stat":1,"name":"in first"},
            {"type":"seg","stat":0,"name":"Hidden"},
            {"type":"txt","stat":1,"name":"still in first"},
            {"type":"seg","stat":1,"name":"Empty"}])");
        // The three entries are the loose text, "First" and "Empty". An entry holds either an item
        // or a section, and the items of a section get no entry of their own.
        QCOMPARE(int(c.entries.size()), 3);
        QVERIFY(c.entries[0].item && !c.entries[0].section);
        QCOMPARE(c.entries[0].item->name, QStringLiteral("before"));
        // The link from item to section is a weak pointer, so an item does not keep its section
        // alive. An expired link is how an item directly on the page is recognised.
        QVERIFY(c.entries[0].item->section.expired());

        const auto first = c.entries[1].section;
        QVERIFY(first && !c.entries[1].item);
        QCOMPARE(first->name, QStringLiteral("First"));
        QCOMPARE(first->desc, QStringLiteral("<b>d</b>"));
        QCOMPARE(int(first->items.size()), 2);
        QCOMPARE(first->items[1]->name, QStringLiteral("still in first"));
        QCOMPARE(first->items[1]->section.lock(), first);

        // A shown section keeps its entry even when nothing follows it, so code walking the
        // entries has to cope with an empty items list.
        QVERIFY(c.entries[2].section->items.empty());
        // The flat list counts the three texts wherever they are placed; sections are not in it.
        QCOMPARE(int(c.items.size()), 3);
    }

    void hiddenSectionFirstLeavesItemsOnPage()
    {
        // The section has no stat key, which reads as not shown. With no earlier section to fall
        // back on, the text becomes an entry of its own and still gets number 1.
        const CourseContent c = build(R"([{"type":"seg","name":"x"},{"type":"txt","stat":1}])");
        QCOMPARE(int(c.entries.size()), 1);
        QVERIFY(c.entries[0].item);
        QCOMPARE(c.entries[0].item->number, 1);
    }

    void hiddenLessons()
    {
        // Three lessons are left out for different reasons: the first has stat 0, the second has a
        // low file of 50 bytes but a normal size of 0, the third has no size. A low file alone is
        // therefore not enough to show a lesson.
        const QByteArray json = "[" + lessonElement(kLessonA, 0, 100).toUtf8() + ","
                                + lessonElement(kLessonB, 1, 0, 50).toUtf8() + ","
                                + R"({"type":"aud","_id":"00000000000000000000000c","stat":1},)" // no size at all
                                + R"({"type":"aud","_id":"00000000000000000000000D","stat":1,"size":[7,3]}])";
        const CourseContent c = build(json);
        QCOMPARE(int(c.items.size()), 1);
        // Hidden lessons use up no number, so the fourth element is number 1.
        QCOMPARE(c.items[0]->number, 1);
        // Every lesson element names a known id, shown or not, in lowercase.
        QCOMPARE(c.lessonIds, (QSet<QString>{kLessonA, kLessonB, QStringLiteral("00000000000000000000000c"),
                                             QStringLiteral("00000000000000000000000d")}));
    }

    void itemFields()
    {
        // Mixed input on purpose: an id in both cases, a size above 32 bits, a bare 7 among the
        // chapters, and a passed id whose case differs from the one in the document.
        const CourseContent c = build(R"([
            {"type":"aud","_id":"00AAff000000000000000000","stat":1,"name":"N","desc":"D","time":125999,"img":"p.png",
             "size":[5000000000,500],"items":[{"name":"a","time":0},7,{"name":"b","time":61}]},
            {"type":"exm","_id":"00000000000000000000000e","stat":2,
             "items":[{"q":1,"_id":"0000000000000000000000a1"},{"q":2,"_id":"0000000000000000000000a2"},
                      {"q":3,"_id":"0000000000000000000000a3"}],
             "exam":{"mark":60,"time":90,"wait":15,"preq":1,"online":1}}])",
                                      {QStringLiteral("00000000000000000000000E")});
        const auto *lesson = dynamic_cast<const LessonItem *>(c.items[0].get());
        QVERIFY(lesson);
        // Ids are kept as raw bytes, 12 for 24 digits, and hexId() writes them back in lowercase
        // whatever case the document used.
        QCOMPARE(lesson->id, QByteArray::fromHex("00aaff000000000000000000"));
        QCOMPARE(lesson->hexId(), QStringLiteral("00aaff000000000000000000"));
        QCOMPARE(lesson->name, QStringLiteral("N"));
        QCOMPARE(lesson->desc, QStringLiteral("D"));
        // Lesson times come in milliseconds and are cut down to whole seconds, not rounded: 125999
        // gives 125, although 126 is nearer.
        QCOMPARE(lesson->seconds, 125);
        QVERIFY(lesson->audio);
        QCOMPARE(lesson->img, QStringLiteral("p.png"));
        QCOMPARE(lesson->size, qint64(5000000000)); // lesson files over 4 GiB keep their length
        QCOMPARE(lesson->lowSize, qint64(500));
        QCOMPARE(lesson->folder, QStringLiteral("/courses/c1"));
        // The 7 in the items array is no object and is dropped, so "b" moves up to index 1.
        QCOMPARE(lesson->chapters.size(), 2);
        QCOMPARE(lesson->chapters[1].name, QStringLiteral("b"));
        QCOMPARE(lesson->chapters[1].time, 61);
        QVERIFY(!lesson->current);

        const auto *exam = dynamic_cast<const ExamItem *>(c.items[1].get());
        QVERIFY(exam);
        QCOMPARE(exam->count, 3);
        QCOMPARE(exam->questions.size(), 3);
        QCOMPARE(exam->mark, 60);
        QCOMPARE(exam->minutes, 90);
        QCOMPARE(exam->wait, 15);
        QVERIFY(exam->preq);
        QVERIFY(exam->online);
        QVERIFY(exam->passed); // the stored list is compared without regard to case
        // Exam times are minutes, so 90 * 60 = 5400. Keeping seconds in each kind of item lets
        // durationText treat them alike.
        QCOMPARE(exam->seconds, 5400);
    }

    void gatingChain()
    {
        // An item's gate is the nearest earlier exam with a nonzero preq; 5 works as well as 1.
        // The plain exam has preq 0, so it gates nothing and the items after it still look back to
        // A. The section between does not break the chain.
        const CourseContent c = build(R"([
            {"type":"txt","stat":1,"name":"free"},
            {"type":"exm","stat":1,"_id":"0000000000000000000000a1","name":"A","exam":{"preq":1}},
            {"type":"txt","stat":1,"name":"after A"},
            {"type":"exm","stat":1,"_id":"0000000000000000000000c1","name":"plain exam","exam":{"preq":0}},
            {"type":"seg","stat":1},
            {"type":"exm","stat":1,"_id":"0000000000000000000000b1","name":"B","exam":{"preq":5}},
            {"type":"vid","stat":1,"size":[1,0],"name":"after B","_id":"0000000000000000000000f1"}])");
        QCOMPARE(int(c.items.size()), 6);
        const auto a = std::dynamic_pointer_cast<ExamItem>(c.items[1]);
        const auto b = std::dynamic_pointer_cast<ExamItem>(c.items[4]);
        QVERIFY(a && b);
        QVERIFY(!c.items[0]->gate);
        QVERIFY(!a->gate);
        // These compare pointers: the gate has to be the very ExamItem in the items list, not a
        // copy, or setting passed on that exam would not unlock the items behind it.
        QCOMPARE(c.items[2]->gate, a);
        QCOMPARE(c.items[3]->gate, a);
        QCOMPARE(b->gate, a);
        QCOMPARE(c.items[5]->gate, b);

        // The last item waits for B, and B itself waits for A, so both start out locked.
        QVERIFY(c.items[5]->locked());
        QVERIFY(b->locked());
        // Passing flips the shared flag; the items need no rebuild.
        a->passed = true;
        QVERIFY(!b->locked());
        QVERIFY(!c.items[2]->locked());
        // Passing A opens B but not the lesson behind B, whose own gate is still unpassed.
        QVERIFY(c.items[5]->locked());
        b->passed = true;
        QVERIFY(!c.items[5]->locked());
    }

    void durationText_data()
    {
        // Text exists for 1 to 86399 seconds. Zero, negative values and a full day or more give an
        // empty string, which callers can take as "show no duration".
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0 << QString();
        QTest::newRow("45 s") << 45 << QStringLiteral("00:45");
        QTest::newRow("330 s") << 330 << QStringLiteral("05:30");
        QTest::newRow("ten minutes") << 600 << QStringLiteral("10:00");
        // 3723 = 1 * 3600 + 2 * 60 + 3. The hour appears without a leading zero and only when
        // there is one; minutes and seconds keep two digits, as in "05:30".
        QTest::newRow("3723 s") << 3723 << QStringLiteral("1:02:03");
        QTest::newRow("last second of a day") << 86399 << QStringLiteral("23:59:59");
        QTest::newRow("24 h") << 86400 << QString();
        QTest::newRow("more than a day") << 100000 << QString();
        QTest::newRow("largest int") << std::numeric_limits<int>::max() << QString();
        QTest::newRow("negative") << -5 << QString();
    }
    void durationText()
    {
        QFETCH(int, seconds);
        QFETCH(QString, text);
        // The :: is needed: inside the class the plain name finds this test slot, which hides the
        // free function.
        QCOMPARE(::durationText(seconds), text);
    }

    void itemDurations_data()
    {
        // The unit of "time" depends on the type: milliseconds for a lesson, minutes for a text
        // page, and for an exam the minutes inside its "exam" object.
        QTest::addColumn<QByteArray>("element");
        QTest::addColumn<QString>("text");
        // 999 ms is cut to 0 seconds, and 0 has no text.
        QTest::newRow("lesson 999 ms") << QByteArray(R"({"type":"vid","_id":"000000000000000000000001","stat":1,"size":[1,0],"time":999})") << QString();
        QTest::newRow("lesson 330 s") << QByteArray(R"({"type":"vid","_id":"000000000000000000000002","stat":1,"size":[1,0],"time":330000})") << QStringLiteral("05:30");
        QTest::newRow("text 2 min") << QByteArray(R"({"type":"txt","stat":1,"time":2})") << QStringLiteral("02:00");
        // The element's own time of 7 is ignored in favour of exam.time: 90 * 60 = 5400 seconds,
        // written 1:30:00.
        QTest::newRow("exam 90 min") << QByteArray(R"({"type":"exm","_id":"000000000000000000000003","stat":1,"time":7,"exam":{"time":90}})") << QStringLiteral("1:30:00");
        // 1440 * 60 = 86400, the first value past the range that has a text.
        QTest::newRow("exam 24 h") << QByteArray(R"({"type":"exm","_id":"000000000000000000000004","stat":1,"exam":{"time":1440}})") << QString();
        // 2147483647 * 60 does not fit an int. Whatever number the item ends up with must not show
        // as a believable time.
        QTest::newRow("text minutes overflow") << QByteArray(R"({"type":"txt","stat":1,"time":2147483647})") << QString();
    }
    void itemDurations()
    {
        QFETCH(QByteArray, element);
        QFETCH(QString, text);
        const CourseContent c = build("[" + element + "]");
        QCOMPARE(int(c.items.size()), 1);
        QCOMPARE(::durationText(c.items[0]->seconds), text);
    }

    void description_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<bool>("shown");
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("blanks") << QStringLiteral(" \t\n ") << false;
        // The string is long but leaves nothing to read: tags, blanks and the non-breaking space
        // do not count as a description, so a test for an empty string would not be enough.
        QTest::newRow("empty markup") << QStringLiteral("<p>&nbsp;</p><div> <br/> </div>") << false;
        QTest::newRow("text") << QStringLiteral("<p> <b>x</b> </p>") << true;
        QTest::newRow("persian") << QStringLiteral("<div>درس</div>") << true;
    }
    void description()
    {
        QFETCH(QString, html);
        QFETCH(bool, shown);
        QCOMPARE(hasDescription(html), shown);
    }

    void textBodyPointsAtDataFolder_data()
    {
        QTest::addColumn<QString>("folderName");
        QTest::newRow("plain") << QStringLiteral("textbody");
        // Each of these, put raw into the body, changed the address or the html around it.
        QTest::newRow("hash") << QStringLiteral("text#body");
        // Unescaped, a question mark starts the query of a URL and a hash its fragment, so the
        // path would end at "text".
        QTest::newRow("question mark") << QStringLiteral("text?body");
        // The folder's real name contains the characters "&amp;". The quote could close the src
        // attribute early, and an unescaped entity would be read back as a plain "&", naming
        // another folder.
        QTest::newRow("quote and ampersand") << QStringLiteral("O'Brien &amp; co");
        // The folder's real name contains "%25". Put into a file address without encoding the
        // percent sign, it would be decoded to "100% sure".
        QTest::newRow("percent and space") << QStringLiteral("100%25 sure");
    }
    void textBodyPointsAtDataFolder()
    {
        QFETCH(QString, folderName);
        const QString folder = vltest::scratchDir(QStringLiteral("textbody")) + QLatin1Char('/') + folderName;
        QVERIFY(QDir().mkpath(folder));
        // One src is quoted and one is not, since both forms have to be redirected. The trailing
        // /IMG/c is ordinary text in capitals and has to come through unchanged, so the
        // replacement must respect case.
        const CourseContent c = build(R"([{"type":"txt","stat":1,"text":"<img src='/img/a.png'><img src=/img/b.png>/IMG/c"}])", {}, folder);
        const auto *text = dynamic_cast<const TextItem *>(c.items[0].get());
        QVERIFY(text);
        QVERIFY(text->text.endsWith(QStringLiteral("/IMG/c")));
        // Read as the page reads it: both pictures name the files in the data folder.
        const QString data = QDir(folder).absoluteFilePath(QStringLiteral("data"));
        // Going through a real HTML reader checks where the pictures end up instead of the exact
        // escaping, so the builder may change its encoding as long as the paths still resolve.
        QTextDocument document;
        document.setHtml(text->text);
        QStringList pictures;
        // QTextDocument stores an inline picture as a fragment with an image format, so walking
        // blocks and their fragments finds the pictures in reading order.
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
            for (auto it = block.begin(); !it.atEnd(); ++it)
                if (it.fragment().charFormat().isImageFormat()) {
                    // As the text page resolves them: a file address, or a bare path.
                    const QUrl name(it.fragment().charFormat().toImageFormat().name());
                    pictures.append(name.isLocalFile() ? name.toLocalFile() : name.path());
                }
        QCOMPARE(pictures, QStringList({data + QStringLiteral("/a.png"), data + QStringLiteral("/b.png")}));
    }

    void variantRule_data()
    {
        QTest::addColumn<bool>("vlow");
        QTest::addColumn<int>("lowSize");
        QTest::addColumn<bool>("low");
        QTest::addColumn<QString>("file");
        // The low file is used when the setting is on and the course has one. A low size of 0
        // falls back to the normal file, because there would be no low file to open.
        QTest::newRow("no low file, vlow off") << false << 0 << false << QStringLiteral("00ab12.velt");
        QTest::newRow("no low file, vlow on") << true << 0 << false << QStringLiteral("00ab12.velt");
        QTest::newRow("low file, vlow off") << false << 500 << false << QStringLiteral("00ab12.velt");
        QTest::newRow("low file, vlow on") << true << 500 << true << QStringLiteral("00ab12L.velt");
    }
    void variantRule()
    {
        QFETCH(bool, vlow);
        QFETCH(int, lowSize);
        QFETCH(bool, low);
        QFETCH(QString, file);
        QCOMPARE(useLowVariant(vlow, lowSize), low);
        // The name is the id's bytes in lowercase hex, then L for the low variant, then the
        // extension: 00AB12 gives 00ab12L.velt.
        QCOMPARE(lessonFileName(QByteArray::fromHex("00AB12"), useLowVariant(vlow, lowSize)), file);
    }

    void lessonFileNameOfTwelveByteId()
    {
        // The id goes in as capitals and the file name comes out in lowercase. Downloading,
        // opening and cleaning up have to agree on this on file systems that distinguish case.
        const CourseContent c = build(("[" + lessonElement(kLessonA.toUpper(), 1, 5) + "]").toUtf8());
        QCOMPARE(c.items[0]->id.size(), 12);
        QCOMPARE(lessonFileName(c.items[0]->id, false), kLessonA + QStringLiteral(".velt"));
        QCOMPARE(lessonFileName(c.items[0]->id, true), kLessonA + QStringLiteral("L.velt"));
    }

    void cleanUp()
    {
        // The folder gets eleven files and one subfolder. The order matters: the calls that must
        // delete nothing come first, so that the final call still finds everything in place.
        const QString folder = vltest::scratchDir(QStringLiteral("cleanup"));
        const QDir dir(folder);
        const QStringList files = {
            kLessonA + ".velt", kLessonA + "L.velt",          // shown lesson
            kLessonB + ".velt", kLessonB + "L.velt",          // hidden lesson
            kUnknown + ".velt", kUnknown + "L.velt",          // lesson the course dropped
            kUnknownLowOnly + "L.velt",                       // only the low twin of a dropped lesson
            kUnknownBesideFolder + "L.velt",                  // its normal twin's name is a folder
            "short.velt", "notes.txt", kUnknown + ".veltx",   // not lesson files
        };
        for (const QString &f : files)
            touch(dir.filePath(f));
        // A folder named like a lesson file, with a file inside: never entered, never removed.
        const QString sub = kUnknownBesideFolder + ".velt";
        QVERIFY(dir.mkpath(sub));
        touch(dir.filePath(sub + "/" + kUnknown + ".velt"));

        // Documents without any lesson (empty, broken, only text) delete nothing.
        for (const QByteArray &doc : {QByteArray("[]"), QByteArray("[{\"type\":\"vid\""), QByteArray("{}"),
                                      QByteArray(R"([{"type":"txt","stat":1}])"),
                                      QByteArray(R"([{"type":"vid","stat":1,"size":[1,0]}])")}) {
            // An empty id set means "nothing is known", not "nothing is wanted". Without that
            // rule, one broken document would wipe every lesson in the folder. The last document
            // does have a lesson, but it has no _id and so adds nothing to the set.
            QCOMPARE(cleanLessonFiles(folder, build(doc).lessonIds), 0);
            // entryList with QDir::Files looks at this level and leaves folders out, so the
            // lesson-like folder does not count.
            QCOMPARE(dir.entryList(QDir::Files).size(), files.size());
        }
        // An empty or relative path is refused even with a known id. QDir would resolve either
        // against the working directory and might clean a folder that has nothing to do with the
        // course.
        QCOMPARE(cleanLessonFiles(QString(), {kLessonA}), 0);
        QCOMPARE(cleanLessonFiles(QStringLiteral("relative"), {kLessonA}), 0);

        const QByteArray doc = ("[" + lessonElement(kLessonA, 1, 10, 5) + "," + lessonElement(kLessonB, 0, 10) + "]").toUtf8();
        // The four are both files of kUnknown, the lone low file of kUnknownLowOnly and the low
        // file of kUnknownBesideFolder. Lesson B has stat 0 here, yet its files stay, because
        // lessonIds also holds hidden lessons.
        QCOMPARE(cleanLessonFiles(folder, build(doc).lessonIds), 4);
        QStringList left = dir.entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        QStringList expected = {kLessonA + ".velt", kLessonA + "L.velt", kLessonB + ".velt", kLessonB + "L.velt",
                                sub, kUnknown + ".veltx", "notes.txt", "short.velt"};
        // The listing above is sorted by name with the folder mixed in among the files, so the
        // expected names are sorted as plain strings to match.
        expected.sort();
        QCOMPARE(left, expected);
        QVERIFY(QFile::exists(dir.filePath(sub + "/" + kUnknown + ".velt")));
    }

    void malformedDocuments_data()
    {
        QTest::addColumn<QByteArray>("info");
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("empty") << QByteArray() << QByteArray();
        QTest::newRow("not json") << QByteArray("\xff\xfe{") << QByteArray("[{]");
        QTest::newRow("swapped kinds") << QByteArray("[1]") << QByteArray(R"({"type":"vid"})");
        QTest::newRow("scalars") << QByteArray("null") << QByteArray("[1,\"x\",null,true,[[]]]");
        // Each field holds a type or number its reader does not expect: strings for numbers,
        // numbers for strings, objects for arrays, and values such as 1e300 or 2147483648 that do
        // not fit an int.
        QTest::newRow("wrong types everywhere")
            << QByteArray(R"({"name":1,"desc":[],"img":{},"_id":2})")
            << QByteArray(R"([{"type":1,"stat":"1"},{"type":"seg","stat":true,"name":3},
                 {"type":"vid","stat":1,"size":"big","_id":7,"items":"x","time":"9"},
                 {"type":"aud","stat":1,"size":[1e300,-1e300],"_id":"zz!!","items":[1,[2],{"time":"x"}],"time":1e20},
                 {"type":"exm","stat":-1,"exam":[],"items":{},"_id":[]},
                 {"type":"exm","stat":1,"exam":{"time":"90","preq":"1","mark":1e40}},
                 {"type":"txt","stat":1,"text":5,"time":-2147483648},
                 {"type":"dls","stat":2147483648,"imgs":"a.png","img":["b.png"]}])");
        // Builds a balanced document in which each of the 400 rounds adds an array and an object,
        // so the code that walks nested items meets real depth. The next row is different: its
        // 5000 brackets are never closed.
        QByteArray deep;
        for (int i = 0; i < 400; ++i)
            deep += R"([{"type":"exm","stat":1,"items":)";
        deep += "[]";
        for (int i = 0; i < 400; ++i)
            deep += "}]";
        QTest::newRow("deeply nested") << QByteArray("{}") << deep;
        QByteArray junk(5000, '[');
        QTest::newRow("nesting beyond the parser limit") << junk << junk;
    }
    void malformedDocuments()
    {
        QFETCH(QByteArray, info);
        QFETCH(QByteArray, data);
        const QJsonObject i = parseCourseInfo(info);
        const QJsonArray d = parseCourseContent(data);
        const CourseInfo ci = readCourseInfo(i);
        // This holds for each row because none of them carries a usable name or picture; a new row
        // with a valid one would fail here.
        QVERIFY(ci.name.isEmpty() && ci.img.isEmpty());
        const CourseContent c = buildCourseContent(QStringLiteral("/nowhere"), i, d, {});
        QCOMPARE(c.info.name, ci.name);
        // The results are thrown away on purpose. The point is that the functions the page calls
        // get through whatever values the bad input left in the items.
        for (const auto &item : c.items) {
            ::durationText(item->seconds);
            hasDescription(item->desc);
        }
        collectPictureNames(i, d);
    }

    void wrongTypesReadAsEmpty()
    {
        // The first lesson is hidden because "1" is a string, not a number. The second has a size
        // of 1e300, which is out of range and counts as no size. That leaves three items, starting
        // with the audio lesson.
        const CourseContent c = build(R"([
            {"type":"vid","stat":"1","size":[1,0],"_id":"000000000000000000000001"},
            {"type":"vid","stat":1,"size":[1e300,0],"_id":"000000000000000000000002"},
            {"type":"aud","stat":1,"size":[2.9,"1"],"time":1e20,"items":[{"name":5,"time":"3"}],"_id":"000000000000000000000003"},
            {"type":"exm","stat":1,"exam":{"time":"90","preq":"1"},"_id":"000000000000000000000004"},
            {"type":"txt","stat":1.5,"time":-1}])");
        QCOMPARE(int(c.items.size()), 3);
        const auto *lesson = dynamic_cast<const LessonItem *>(c.items[0].get());
        // 2.9 is cut to 2, which still counts as a file. The low size "1" is a string and the time
        // 1e20 does not fit, so both read as 0.
        QCOMPARE(lesson->size, 2);
        QCOMPARE(lesson->lowSize, 0);
        QCOMPARE(lesson->seconds, 0);
        QCOMPARE(lesson->chapters.size(), 1);
        QCOMPARE(lesson->chapters[0].name, QString());
        QCOMPARE(lesson->chapters[0].time, 0);
        const auto *exam = dynamic_cast<const ExamItem *>(c.items[1].get());
        QCOMPARE(exam->minutes, 0);
        QVERIFY(!exam->preq);
        // The exam's preq is the string "1" and reads as unset, so it does not gate the text after
        // it. A malformed exam cannot lock the rest of a course.
        QVERIFY(!c.items[2]->gate);
        // The stat of 1.5 still counts as shown. The time of -1 minute is kept as -60 seconds, and
        // durationText turns negative values into no text.
        QCOMPARE(c.items[2]->seconds, -60);
        QCOMPARE(::durationText(c.items[2]->seconds), QString());
    }

    void pictureNames()
    {
        const QJsonObject info = parseCourseInfo(R"({"img":"course.png"})");
        // Pictures are gathered from nested items at each depth, from both "img" and "imgs".
        // Entries that are no string, no object or no array are passed over without ending the
        // walk.
        const QJsonArray data = parseCourseContent(R"([
            {"type":"vid","img":"l1.png","items":[{"img":"q1.png","items":[{"img":"deep.png"}]},{"imgs":["q2.png","../up.png"]}]},
            {"type":"txt","imgs":["a.png",3,"b.png","course.png","",".","..","a/b.png","a\\b.png",
                                  "/etc/passwd","C:x.png","c:\\w.png",":/img/vid.svg","x..y.png","ok..","tab\t.png"]},
            "junk",
            {"type":"exm","img":5,"imgs":"not-an-array","items":[{"img":"question.jpg"}]}])");
        // Dots inside a name are just dots; only path segments and separators leave the folder.
        const QStringList expected = {"course.png", "deep.png", "q1.png", "q2.png", "l1.png", "a.png", "b.png",
                                      "x..y.png", "ok..", "question.jpg"};
        // The comparison includes the order: the course picture first, then for each element its
        // nested items before its own img, hence deep.png, q1.png, q2.png, l1.png. course.png
        // turns up again in the second element but is listed once.
        QCOMPARE(collectPictureNames(info, data), expected);
        QVERIFY(collectPictureNames(QJsonObject(), QJsonArray()).isEmpty());
        QVERIFY(isSafePictureName(QStringLiteral("تصویر 1.png")));
        QVERIFY(!isSafePictureName(QStringLiteral("..")));
    }

    // The rule that keeps fetched pictures inside data/ holds where they are read too: the
    // course picture and a lesson's picture are kept only when they are plain names.
    void pictureNamesReadAsShown_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("kept");
        QTest::newRow("plain") << "cover.png" << true;
        QTest::newRow("dots inside") << "q1..v2.png" << true;
        QTest::newRow("Persian, space and plus") << "تصویر درس +1.png" << true;
        // The refused forms are not all absolute or climbing paths: "C:x.png" has no separator,
        // and ":/img/vid.svg" is a Qt resource path that would open a picture built into the
        // program.
        QTest::newRow("absolute") << "/home/u/x.jpg" << false;
        QTest::newRow("parent") << "../x.png" << false;
        QTest::newRow("down and up") << "a/../../x.png" << false;
        QTest::newRow("backslash") << "..\\x.png" << false;
        QTest::newRow("drive") << "C:x.png" << false;
        QTest::newRow("resource") << ":/img/vid.svg" << false;
        QTest::newRow("dot dot") << ".." << false;
    }
    void pictureNamesReadAsShown()
    {
        QFETCH(QString, name);
        QFETCH(bool, kept);
        // The same name is put through the rule itself, the course info and a lesson, so no reader
        // can drift from what the picture collector accepts.
        QCOMPARE(isSafePictureName(name), kept);
        const QJsonObject info{{QStringLiteral("img"), name}};
        QCOMPARE(readCourseInfo(info).img, kept ? name : QString());
        const QJsonArray data{QJsonObject{{"type", "vid"}, {"_id", kLessonA}, {"stat", 1}, {"size", QJsonArray{1, 0}}, {"img", name}}};
        const CourseContent c = buildCourseContent(QStringLiteral("/c"), info, data, {});
        QCOMPARE(c.info.img, kept ? name : QString());
        // A refused picture empties img but does not drop the lesson, so at(0) exists in either
        // case.
        QCOMPARE(std::static_pointer_cast<LessonItem>(c.items.at(0))->img, kept ? name : QString());
    }

    // Lesson and exam ids name files, resume rows, records and the passed list: one that is
    // not exactly 24 hexadecimal digits leaves its element out, as an element that is no
    // object is left out (no number, no gate, no known lesson id). Text pages keep theirs.
    void malformedItemIds_data()
    {
        QTest::addColumn<QJsonValue>("id");
        QTest::addColumn<bool>("kept");
        QTest::newRow("24 digits") << QJsonValue(QStringLiteral("0123456789abcdef01234567")) << true;
        QTest::newRow("24 digits, upper case") << QJsonValue(QStringLiteral("0123456789ABCDEF01234567")) << true;
        // An undefined QJsonValue stands for an absent key; the test below then leaves _id out of
        // the objects altogether.
        QTest::newRow("missing (0 bytes)") << QJsonValue(QJsonValue::Undefined) << false;
        QTest::newRow("empty (0 bytes)") << QJsonValue(QString()) << false;
        QTest::newRow("13 bytes") << QJsonValue(QStringLiteral("0123456789abcdef0123456789")) << false;
        QTest::newRow("16 bytes") << QJsonValue(QStringLiteral("0123456789abcdef0123456789abcdef")) << false;
        QTest::newRow("11 bytes") << QJsonValue(QStringLiteral("0123456789abcdef012345")) << false;
        QTest::newRow("odd digits") << QJsonValue(QStringLiteral("0123456789abcdef0123456")) << false;
        QTest::newRow("non-hex digits") << QJsonValue(QStringLiteral("0123456789abcdef0123456z")) << false;
        QTest::newRow("24 digits among others") << QJsonValue(QStringLiteral("id:0123456789abcdef01234567")) << false;
        // QByteArray::fromHex skips characters that are not hex digits, so this string would
        // decode to 12 proper bytes. Checking the decoded length is therefore not enough; the text
        // itself has to be checked.
        QTest::newRow("spaces") << QJsonValue(QStringLiteral(" 0123456789abcdef01234567")) << false;
        QTest::newRow("a number") << QJsonValue(12) << false;
    }
    void malformedItemIds()
    {
        QFETCH(QJsonValue, id);
        QFETCH(bool, kept);
        QJsonObject lesson{{"type", "vid"}, {"stat", 1}, {"size", QJsonArray{10, 0}}, {"name", "L"}};
        // The exam has preq 1 so that the text page after it shows whether the exam still gates
        // once its id is refused.
        QJsonObject exam{{"type", "exm"}, {"stat", 1}, {"name", "E"}, {"exam", QJsonObject{{"preq", 1}}}};
        if (!id.isUndefined()) {
            lesson.insert(QStringLiteral("_id"), id);
            exam.insert(QStringLiteral("_id"), id);
        }
        const QJsonArray data{lesson, exam,
                              QJsonObject{{"type", "txt"}, {"stat", 1}, {"name", "T"}, {"_id", id.isUndefined() ? QJsonValue() : id}}};
        const CourseContent c = buildCourseContent(QStringLiteral("/c"), QJsonObject(), data, {});
        QStringList names;
        for (const auto &item : c.items)
            names << QString::number(item->number) + item->name;
        // Number and name together show both effects at once. With a bad id, lesson and exam
        // disappear and the text becomes 1, unlike an element of unknown type, which does use up a
        // number.
        QCOMPARE(names, kept ? QStringList({"1L", "2E", "3T"}) : QStringList({"1T"}));
        QCOMPARE(c.lessonIds.size(), kept ? 1 : 0);
        // A dropped exam must not leave a gate behind: nobody could pass an exam that is not
        // there, and the text would stay locked for good.
        QCOMPARE(c.items.back()->gate != nullptr, kept);
        for (const auto &item : c.items) {
            if (item->kind != KindText)
                QCOMPARE(item->id.size(), kItemIdBytes);
        }
        // decodeItemId reports a refused id as an empty array, so callers test the size and need
        // no separate error flag.
        QCOMPARE(decodeItemId(id).size(), kept ? kItemIdBytes : 0);
    }

    // Questions are reported by their ids: one without a real id is dropped from its exam.
    void questionsWithoutRealIdsAreDropped()
    {
        // Of five entries, two remain: the second has no id, "a2" is only one byte, and the third
        // reject is no object. The capital in A3 is accepted.
        const CourseContent c = build(R"([{"type":"exm","stat":1,"_id":"0000000000000000000000e1","items":[
            {"q":"a","_id":"0000000000000000000000a1"}, {"q":"none"}, {"q":"short","_id":"a2"},
            "not an object", {"q":"b","_id":"0000000000000000000000A3"}]}])");
        const auto exam = std::dynamic_pointer_cast<ExamItem>(c.items.at(0));
        QVERIFY(exam);
        // count is taken after the rejects are gone, so it matches the questions array, which
        // keeps the document's order.
        QCOMPARE(exam->count, 2);
        QCOMPARE(exam->questions.at(0).toObject().value(QStringLiteral("q")).toString(), QStringLiteral("a"));
        QCOMPARE(exam->questions.at(1).toObject().value(QStringLiteral("q")).toString(), QStringLiteral("b"));
    }

    // An exam over the page's limits is refused whole (it would freeze the window while its
    // page is built); one at every limit is kept.
    void examLimits_data()
    {
        QTest::addColumn<int>("questions");
        QTest::addColumn<int>("options");
        QTest::addColumn<int>("questionChars");
        QTest::addColumn<int>("optionChars");
        QTest::addColumn<bool>("unusable");
        // Shares the total evenly over the texts of the largest exam, where each question has its
        // own text plus one per option. Integer division rounds down, so filling every text with
        // this many characters stays within kMaxExamTotalChars.
        const int spread = kMaxExamTotalChars / (kMaxExamQuestions * (kMaxQuestionOptions + 1));
        QTest::newRow("at every limit") << kMaxExamQuestions << kMaxQuestionOptions << spread << spread << false;
        QTest::newRow("one question more") << kMaxExamQuestions + 1 << 4 << 10 << 10 << true;
        QTest::newRow("one option more") << 3 << kMaxQuestionOptions + 1 << 10 << 10 << true;
        // The limit itself is allowed and one character more is not. The row relies on three texts
        // of this length fitting into the total, or it would fail for another reason.
        QTest::newRow("longest question") << 3 << 4 << kMaxExamTextChars << 10 << false;
        QTest::newRow("question too long") << 3 << 4 << kMaxExamTextChars + 1 << 10 << true;
        QTest::newRow("option too long") << 3 << 4 << 10 << kMaxExamTextChars + 1 << true;
        // Each question grows by 10 characters, adding 10 * kMaxExamQuestions in all. That has to
        // exceed what the division dropped, while spread + 10 stays within the limit for one text,
        // so that the total alone is what refuses the exam.
        QTest::newRow("all texts too long") << kMaxExamQuestions << kMaxQuestionOptions << spread + 10 << spread << true;
    }
    void examLimits()
    {
        QFETCH(int, questions);
        QFETCH(int, options);
        QFETCH(int, questionChars);
        QFETCH(int, optionChars);
        QFETCH(bool, unusable);
        QJsonArray items;
        for (int i = 0; i < questions; ++i) {
            QJsonArray opts;
            for (int k = 0; k < options; ++k)
                opts.append(QString(optionChars, QLatin1Char('o')));
            // Pads the number to 24 hex digits, so question 10 ends in "0a". Shorter ids would get
            // the questions dropped, and the exam would never reach the limit under test.
            items.append(QJsonObject{{"_id", QStringLiteral("%1").arg(i + 1, 24, 16, QLatin1Char('0'))},
                                     {"desc", QString(questionChars, QLatin1Char('q'))},
                                     {"opts", opts}});
        }
        const QJsonArray data{QJsonObject{{"type", "exm"}, {"stat", 1}, {"_id", "0000000000000000000000e1"}, {"items", items}}};
        const CourseContent c = build(QJsonDocument(data).toJson(QJsonDocument::Compact));
        const auto exam = std::dynamic_pointer_cast<ExamItem>(c.items.at(0));
        QVERIFY(exam);
        // A refused exam still makes an item and reports its full count; only unusable tells the
        // page not to build it. Code opening an exam has to look at that flag.
        QCOMPARE(exam->count, questions);
        QCOMPARE(exam->unusable, unusable);
    }

    // The clean-up of one course spares every lesson another course of the library names,
    // whatever folder that course gives, and stays away from a folder shared with a course
    // whose lessons are not known yet.
    void cleanUpSparesEveryCourseOfTheLibrary()
    {
        // The clean-up reads this table, so rows left by another test would change what it spares.
        // The query runs as soon as it is constructed.
        QSqlQuery(QStringLiteral("DELETE FROM courses"));
        const QString folder = vltest::scratchDir(QStringLiteral("shared"));
        const QDir dir(folder);
        for (const QString &id : {kLessonA, kLessonB, kUnknown})
            for (const char *suffix : {".velt", "L.velt"})
                touch(dir.filePath(id + QLatin1String(suffix)));
        // Adds a course row with the list id fixed at 01 and the path last. A failing QVERIFY
        // returns from the lambda alone, so the test would carry on without the row.
        const auto insert = [](const QString &cid, const QString &path, const QByteArray &data) {
            QSqlQuery q;
            q.prepare(QStringLiteral("INSERT INTO courses (lid, cid, data, info, path) VALUES (?, ?, ?, '{}', ?)"));
            q.addBindValue(QByteArray::fromHex("01"));
            q.addBindValue(QByteArray::fromHex(cid.toLatin1()));
            q.addBindValue(data);
            q.addBindValue(path);
            QVERIFY(q.exec());
        };
        const QByteArray courseA = ("[" + lessonElement(kLessonA, 1, 10) + "]").toUtf8();
        const QByteArray courseB = ("[" + lessonElement(kLessonB, 1, 10) + "]").toUtf8();
        insert(QStringLiteral("0a"), folder, courseA);
        // The second course names another spelling of the same folder.
        insert(QStringLiteral("0b"), folder + QStringLiteral("/./"), courseB);
        // A course that has never been refreshed, elsewhere: it blocks nothing here.
        insert(QStringLiteral("0c"), vltest::scratchDir(QStringLiteral("elsewhere")), QByteArray("[]"));

        // Opening A: the lesson of B stays, only the lesson nobody names goes.
        QCOMPARE(cleanLessonFiles(folder, buildCourseContent(folder, {}, parseCourseContent(courseA), {}).lessonIds), 2);
        QVERIFY(dir.exists(kLessonB + ".velt") && dir.exists(kLessonB + "L.velt"));
        QVERIFY(dir.exists(kLessonA + ".velt") && !dir.exists(kUnknown + ".velt"));

        // A course in this folder with no lesson list yet: its files cannot be told apart.
        touch(dir.filePath(kUnknown + ".velt"));
        insert(QStringLiteral("0d"), folder, QByteArray());
        // One deletable file is there again, yet the count is 0: the new row shares the folder and
        // its data is empty, so the file might belong to that course. Leaving a stray file costs
        // space; deleting a wanted one costs a download.
        QCOMPARE(cleanLessonFiles(folder, buildCourseContent(folder, {}, parseCourseContent(courseA), {}).lessonIds), 0);
        QVERIFY(dir.exists(kUnknown + ".velt"));
        // Empties the table again so that the rows made here do not reach later tests.
        QSqlQuery(QStringLiteral("DELETE FROM courses"));
    }

    void passedExamsRoundTrip()
    {
        // The course id is raw bytes that happen to read as SQL. It is turned into hex before it
        // becomes part of the key, so quotes or dots in an id cannot disturb the statement or the
        // key's layout.
        const QByteArray lid = QByteArray::fromHex("01ff"), cid("x'); DROP TABLE configs; --");
        const QByteArray otherCid = QByteArray::fromHex("02");
        // The key is "exams.", the hex of the first id, a dot and the hex of the second, so 01ff
        // gives "exams.01ff." plus the course part. Each course has its own row.
        QCOMPARE(passedExamsKey(lid, cid), QStringLiteral("exams.01ff.") + QString::fromLatin1(cid.toHex()));
        QVERIFY(readPassedExams(lid, cid).isEmpty());

        // Ids are stored in lowercase, so "A1" is saved as "a1" and the later "a1" finds it there.
        // Appending an id twice still returns true: the caller's wish is met, and the list does
        // not grow.
        QVERIFY(appendPassedExam(lid, cid, QStringLiteral("A1")));
        QVERIFY(appendPassedExam(lid, cid, QStringLiteral("b1")));
        QVERIFY(appendPassedExam(lid, cid, QStringLiteral("a1"))); // already listed
        QVERIFY(appendPassedExam(lid, otherCid, QStringLiteral("c1")));
        QCOMPARE(readPassedExams(lid, cid), (QStringList{"a1", "b1"}));
        QCOMPARE(readPassedExams(lid, otherCid), (QStringList{"c1"}));

        // Stored as the JSON text of the array, and the configuration loader is not disturbed.
        QSqlQuery q;
        q.prepare(QStringLiteral("SELECT val FROM configs WHERE key=?"));
        q.addBindValue(passedExamsKey(lid, cid));
        QVERIFY(q.exec() && q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral(R"(["a1","b1"])"));
        // The passed lists share the configs table with the settings, so loading the configuration
        // meets keys that are not settings and has to pass over them.
        Config::instance()->load();
        QCOMPARE(Config::instance()->pcache.load(), 2);

        // The builder reads the same list (exam ids are 24 digits, compared without regard to case).
        const QByteArray examCid = QByteArray::fromHex("03");
        // Stored from capitals and looked up by a document in lowercase; the exam counts as
        // passed, so the text behind it opens.
        QVERIFY(appendPassedExam(lid, examCid, QStringLiteral("0000000000000000000000B1")));
        const CourseContent c = build(R"([{"type":"exm","stat":1,"_id":"0000000000000000000000b1","exam":{"preq":1}},{"type":"txt","stat":1}])",
                                      readPassedExams(lid, examCid));
        QVERIFY(!c.items[1]->locked());

        // The list survives closing and reopening the database.
        vltest::closeDatabase();
        QCOMPARE(openDatabase(), int(DbOk));
        QCOMPARE(readPassedExams(lid, cid), (QStringList{"a1", "b1"}));

        // Dropping removes the row of this course alone; the other course under the same first id
        // keeps its list.
        QVERIFY(dropPassedExams(lid, cid));
        QVERIFY(readPassedExams(lid, cid).isEmpty());
        QCOMPARE(readPassedExams(lid, otherCid), (QStringList{"c1"}));

        // A damaged row reads as an empty list and is replaced by the next append.
        QSqlQuery damage;
        damage.prepare(QStringLiteral("REPLACE INTO configs (key, val) VALUES (?, ?)"));
        damage.addBindValue(passedExamsKey(lid, cid));
        damage.addBindValue(QStringLiteral("{not json"));
        QVERIFY(damage.exec());
        QVERIFY(readPassedExams(lid, cid).isEmpty());
        // The unreadable text is treated as no list, so the append writes a fresh array holding
        // only "d1". Refusing instead would leave the course unable to record another pass.
        QVERIFY(appendPassedExam(lid, cid, QStringLiteral("d1")));
        QCOMPARE(readPassedExams(lid, cid), (QStringList{"d1"}));
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so its moc output has to be included after
// it, as the next line does; without that the meta-object and the list of test slots would be
// missing at link time.
VL_TEST_MAIN(TestCourse)
#include "tst_course.moc"
