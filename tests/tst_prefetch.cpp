// Which lessons the night window fetches on its own: the next ones of the courses being taken,
// as they would play, on a clock and a disk of the test's own.
#include <QHash>
#include <QTest>

#include "core/course.h"
#include "core/prefetch.h"
#include "tests/support/testenv.h"

namespace {
// Byte length of a normal lesson file. The low-complexity variant is half of it, 500, so sums of
// the two stay easy to follow in the rows below.
constexpr qint64 kLesson = 1000;
constexpr qint64 kDayMs = 24LL * 3600 * 1000;
const QDateTime kNow(QDate(2026, 3, 2), QTime(2, 0), Qt::UTC);

QByteArray midOf(char course, int n)
{
    // Twelve bytes: the course's letter, ten zeros and the number. The exam takes number 99, so
    // its id cannot meet one of lessons 1 to 5.
    return QByteArray(1, course) + QByteArray(10, '\0') + char(n);
}

// A course of five lessons with an exam between the third and the fourth: lessons 1 and 3
// offer a low-complexity file, lesson 2 does not.
PrefetchCourse course(char tag, qint64 openedDaysAgo, int lastPlayed, bool examPassed)
{
    PrefetchCourse c;
    c.lid = QByteArray(12, tag);
    c.cid = QByteArray(12, char(tag + 1));
    c.folder = QStringLiteral("/courses/") + QLatin1Char(tag);
    // A negative day count stands for a course never opened and is stored as 0; any other count is
    // taken back from the fixed clock, not the real one.
    c.lastOpenedMs = openedDaysAgo < 0 ? 0 : kNow.toMSecsSinceEpoch() - openedDaysAgo * kDayMs;
    auto exam = std::make_shared<ExamItem>();
    exam->kind = KindExam;
    exam->id = midOf(tag, 99);
    exam->preq = true;
    exam->passed = examPassed;
    for (int n = 1; n <= 5; ++n) {
        if (n == 4)
            c.items.push_back(exam);
        auto l = std::make_shared<LessonItem>();
        l->kind = KindLesson;
        l->id = midOf(tag, n);
        l->name = QLatin1Char(tag) + QString::number(n);
        l->size = kLesson;
        l->lowSize = n == 2 ? 0 : kLesson / 2;
        // Lessons 4 and 5 share the one exam object as their gate, so its passed flag decides for
        // both.
        if (n >= 4)
            l->gate = exam;
        c.items.push_back(l);
    }
    if (lastPlayed > 0)
        c.lastPlayed = midOf(tag, lastPlayed);
    return c;
}

// The defaults are the plain case: lesson 1 played, course opened yesterday, exam passed, empty
// disk, ample room. Each row changes only the fields it is about.
struct Case
{
    int count = 3;
    int lastPlayed = 1;
    qint64 openedDaysAgo = 1;
    bool examPassed = true;
    bool vlow = false;
    QHash<QString, qint64> onDisk; // "A2" (or "A2L") -> bytes present
    QStringList removed;           // "A2" or "A2L"
    // Counted from the reserve, not from an empty disk: 0 would be exactly the reserve, and a
    // negative value is a disk already below it.
    qint64 freeAboveReserve = 100 * kLesson;
    bool secondCourse = false;     // course B, opened half a day ago, nothing played
};
} // namespace
// QTest carries the column in a QVariant, which needs Case known as a metatype; the macro has to
// stand outside the namespace.
Q_DECLARE_METATYPE(Case)

class TestPrefetch : public QObject
{
    Q_OBJECT
private slots:
    void choice_data()
    {
        QTest::addColumn<Case>("c");
        QTest::addColumn<QStringList>("expected");
        Case c;
        QTest::newRow("the next three after the last one played") << c << QStringList{"A2", "A3", "A4"};
        c = Case();
        c.lastPlayed = 0;
        c.count = 2;
        QTest::newRow("nothing played yet: from the start") << c << QStringList{"A1", "A2"};
        c = Case();
        c.examPassed = false;
        QTest::newRow("lessons behind an exam not passed are skipped") << c << QStringList{"A2", "A3"};
        c = Case();
        c.onDisk = {{"A2", kLesson}, {"A3", 1}};
        QTest::newRow("complete files are not next, partial ones are") << c << QStringList{"A3", "A4", "A5"};
        c = Case();
        c.lastPlayed = 0;
        c.vlow = true;
        // The complete normal file of lesson 1 does not count here, because the low variant is the
        // one wanted: A1L is still chosen. Lesson 2 has no low file and stays A2.
        c.onDisk = {{"A1", kLesson}};
        QTest::newRow("the variant the rule picks") << c << QStringList{"A1L", "A2", "A3L"};
        c = Case();
        c.count = 1;
        QTest::newRow("N = 1") << c << QStringList{"A2"};
        c = Case();
        c.count = 10;
        c.lastPlayed = 0;
        QTest::newRow("N = 10 takes what there is") << c << QStringList{"A1", "A2", "A3", "A4", "A5"};
        c = Case();
        c.openedDaysAgo = 13;
        QTest::newRow("opened 13 days ago: being taken") << c << QStringList{"A2", "A3", "A4"};
        c = Case();
        c.openedDaysAgo = 15;
        QTest::newRow("opened 15 days ago: not taken any more") << c << QStringList{};
        c = Case();
        c.openedDaysAgo = -1;
        QTest::newRow("never opened") << c << QStringList{};
        c = Case();
        // A3 still uses up one of the three places, so the choice is A2 and A4 and does not reach
        // on to A5.
        c.removed = QStringList{"A3"};
        QTest::newRow("one removed tonight is not chosen again, and keeps its place") << c << QStringList{"A2", "A4"};
        c = Case();
        c.removed = QStringList{"A3L"};
        QTest::newRow("removing the other variant does not count") << c << QStringList{"A2", "A3", "A4"};
        c = Case();
        // Room for 1500 bytes: A2 takes 1000, and the 500 left cannot hold A3.
        c.freeAboveReserve = kLesson + kLesson / 2;
        QTest::newRow("the disk budget ends the course's choice") << c << QStringList{"A2"};
        c = Case();
        // A2 has 500 of its 1000 bytes, so it uses 500 of the room; the other 500 are too few for
        // A3.
        c.freeAboveReserve = kLesson;
        c.onDisk = {{"A2", kLesson / 2}};
        QTest::newRow("a partial file needs room for its rest only") << c << QStringList{"A2"};
        c = Case();
        c.freeAboveReserve = -1;
        QTest::newRow("a disk below the reserve already") << c << QStringList{};
        c = Case();
        // The count holds per course: two from each make four. B comes first although A is first
        // in the list handed over.
        c.secondCourse = true;
        c.count = 2;
        QTest::newRow("courses most recently opened first") << c << QStringList{"B1", "B2", "A2", "A3"};
    }
    void choice()
    {
        QFETCH(Case, c);
        QFETCH(QStringList, expected);
        std::vector<PrefetchCourse> courses{course('A', c.openedDaysAgo, c.lastPlayed, c.examPassed)};
        if (c.secondCourse) {
            courses.push_back(course('B', 0, 0, true));
            // course() takes whole days only, so the half day is set afterwards.
            courses.back().lastOpenedMs = kNow.toMSecsSinceEpoch() - kDayMs / 2;
        }
        // File names back to the case's short names.
        QHash<QString, QString> shortName;
        for (const PrefetchCourse &pc : courses) {
            for (const auto &item : pc.items) {
                for (bool low : {false, true})
                    shortName.insert(pc.folder + QLatin1Char('/') + lessonFileName(item->id, low),
                                     item->name + (low ? QStringLiteral("L") : QString()));
            }
        }
        PrefetchRules rules;
        rules.now = kNow;
        rules.count = c.count;
        rules.vlow = c.vlow;
        rules.reserveBytes = 2 * kGigabyte;
        // A path maps to its short name and then to the case's length; a file the case does not
        // name has length 0.
        rules.lengthOnDisk = [&](const QString &path) { return c.onDisk.value(shortName.value(path)); };
        rules.freeBytes = [&](const QString &) { return rules.reserveBytes + c.freeAboveReserve; };
        for (const QString &name : c.removed) {
            const PrefetchCourse &pc = courses.front();
            const bool low = name.endsWith(QLatin1Char('L'));
            // "A3L" gives lesson 3 and the low variant. Removed names belong to course A, the
            // front one.
            rules.removed.insert(prefetchKey(pc.lid, pc.cid, midOf('A', name.mid(1, 1).toInt()), low));
        }
        QStringList chosen;
        for (const PrefetchPick &p : choosePrefetch(courses, rules)) {
            chosen << p.name + (p.low ? QStringLiteral("L") : QString());
            // The size is the whole length of the chosen variant, even when part of it is on disk
            // already.
            QCOMPARE(p.size, p.low ? kLesson / 2 : kLesson);
            QCOMPARE(shortName.value(p.path), chosen.last());
        }
        QCOMPARE(chosen, expected);
    }
};

VL_TEST_MAIN(TestPrefetch)
#include "tst_prefetch.moc"
