// The student's own record through the real window: lessons streamed from the reference
// server and heard through the PulseAudio null sink. Playing part of a lesson and starting
// the program again offers it on the courses page, and a click plays it from where it stopped
// less the rewind; two overlapping stretches make one band under the seek slider and one mark
// on the lesson; the speed chosen in one course is that course's; Backspace toggles it.
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QSqlQuery>
#include <QVariant>

#include <memory>

#include "chrome/stylesheet.h"
#include "chrome/wfoot.h"
#include "chrome/wgain.h"
#include "chrome/wmain.h"
#include "chrome/wslider.h"
#include "core/companion.h"
#include "core/config.h"
#include "core/course.h"
#include "core/courselibrary.h"
#include "core/database.h"
#include "core/lessonsession.h"
#include "library/scourse.h"
#include "library/scourses.h"
#include "library/wcontent.h"
#include "library/wside.h"
#include "player/engine.h"
#include "tests/support/media.h"
#include "tests/support/refserver.h"
#include "tests/support/testenv.h"
#include "tests/support/winparts.h"
#include "tests/support/wintest.h"
#include "window/win.h"

namespace {
constexpr int kReplyTimeoutMs = 20000;
constexpr int kPlayTimeoutMs = 30000;
// Long enough that a stored position well inside it is resumed (the last 30 s start at 0).
constexpr int kLessonSeconds = 90;

const QByteArray kLid = QByteArray::fromHex("5a17c0de0000000000000001");
const QByteArray kCidA = QByteArray::fromHex("5a17c0de00000000000000a1");
const QByteArray kCidB = QByteArray::fromHex("5a17c0de00000000000000b1");
const QString kAccess = QStringLiteral("0123456789abcdef0123456789abcdef");
const QString kA1 = QStringLiteral("c0c0000000000000000000a1");
const QString kA2 = QStringLiteral("c0c0000000000000000000a2");
const QString kB1 = QStringLiteral("c0c0000000000000000000b1");

QByteArray mid(const QString &hex)
{
    return QByteArray::fromHex(hex.toLatin1());
}

QJsonObject courseFile(const QByteArray &cid, const QString &name, const QStringList &lessons, qint64 size)
{
    QJsonArray data;
    for (int i = 0; i < lessons.size(); ++i)
        data.append(QJsonObject{{"type", "vid"}, {"_id", lessons.at(i)}, {"name", QStringLiteral("%1 %2").arg(name).arg(i + 1)},
                                {"stat", 1}, {"time", kLessonSeconds * 1000}, {"size", QJsonArray{size, 0}}});
    return QJsonObject{{"lid", QString::fromLatin1(kLid.toHex())},
                       {"cid", QString::fromLatin1(cid.toHex())},
                       {"access", kAccess},
                       {"stamp", 1.0},
                       {"refresh_status", 0},
                       {"info", QJsonObject{{"name", name}, {"desc", "<p>d</p>"}}},
                       {"data", data}};
}

// The seconds the engine reported, in order, with its jump flag.
struct PlayLog : QObject
{
    QList<QPair<int, bool>> seconds;
    int last() const { return seconds.isEmpty() ? -1 : seconds.last().first; }
};

using vltest::itemWidget;

bool openAndWait(Win &win, const QByteArray &cid)
{
    return vltest::openAndWait(win, kLid, cid, kReplyTimeoutMs, vltest::Opened::CourseOpen);
}

PlayLog *follow(Win &win)
{
    auto *log = new PlayLog;
    log->setParent(&win);
    QObject::connect(win.engine(), &Engine::Playing, log, [log](int second, bool jumped) { log->seconds.append({second, jumped}); });
    return log;
}

void leaveCourse(Win &win)
{
    win.closeCourse(0);
    QTRY_VERIFY_WITH_TIMEOUT(win.engine()->pendingJobs() == 0 && !win.session()->activeJobs(), kPlayTimeoutMs);
}

int rateValue(Win &win)
{
    return win.mainArea()->foot()->rate()->slider()->value();
}

} // namespace

class TestCompanionE2E : public QObject
{
    Q_OBJECT
    vltest::RefServer m_server;
    QString m_content;

private slots:
    void initTestCase()
    {
        if (!vltest::RefServer::available())
            QSKIP("needs the test network namespace (run scripts/test.sh)");
        if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
            QSKIP("needs the PulseAudio null sink of the test session (run scripts/test.sh)");
        qApp->setStyleSheet(globalStyleSheet());
        // A keyframe a second, so a resume lands within a second of its target.
        const QString media = vltest::makeMedia({QStringLiteral("companion.mp4"), kLessonSeconds, QStringLiteral("160x90"), true, 10});
        QVERIFY(!media.isEmpty());
        QFile file(media);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        m_content = vltest::scratchDir(QStringLiteral("content"));
        QVERIFY(vltest::RefServer::writeCourse(m_content, QStringLiteral("a"),
                                               courseFile(kCidA, QStringLiteral("Course A"), {kA1, kA2}, bytes.size()),
                                               {{kA1 + QStringLiteral(".velt"), bytes}, {kA2 + QStringLiteral(".velt"), bytes}}));
        QVERIFY(vltest::RefServer::writeCourse(m_content, QStringLiteral("b"),
                                               courseFile(kCidB, QStringLiteral("Course B"), {kB1}, bytes.size()),
                                               {{kB1 + QStringLiteral(".velt"), bytes}}));
        QVERIFY2(m_server.start(m_content), qPrintable(m_server.errorString()));
    }

    // A fresh library of the two courses for every test, "continue where I left" off.
    void init()
    {
        if (!m_server.reset())
            QVERIFY2(m_server.start(m_content), qPrintable(m_server.errorString()));
        vltest::closeDatabase();
        vltest::wipeDataFolder();
        QCOMPARE(openDatabase(), int(DbOk));
        Config::instance()->load();
        Config::instance()->set(QStringLiteral("pcont"), 0);
        const QString hexLid = QString::fromLatin1(kLid.toHex());
        QCOMPARE(int(addCourse(hexLid + QLatin1Char(':') + QString::fromLatin1(kCidB.toHex()),
                               vltest::scratchDir(QStringLiteral("library/b")))),
                 int(AddCourseOk));
        QTest::qWait(5);
        QCOMPARE(int(addCourse(hexLid + QLatin1Char(':') + QString::fromLatin1(kCidA.toHex()),
                               vltest::scratchDir(QStringLiteral("library/a")))),
                 int(AddCourseOk));
    }

    // Play part of a lesson, quit, start again: the courses page offers the lesson with where
    // it stopped, and one click opens its course and plays it from there less the rewind for
    // the hour since (the stored time is moved back: no test waits an hour).
    void continueAfterRestart()
    {
        int stopped = 0;
        {
            Win win(vltest::winParts());
            QVERIFY(!win.side()->courses()->continueEntry()); // nothing played yet
            PlayLog *log = follow(win);
            QVERIFY(openAndWait(win, kCidA));
            QTest::mouseClick(itemWidget(win, kA2), Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(log->last() >= 22, kPlayTimeoutMs);
            leaveCourse(win);
            stopped = LessonSession::resumePosition(mid(kA2));
            QVERIFY(stopped >= 22);
            // Once the lesson stopped, the list the window went back to offers it.
            WContinue *entry = win.side()->courses()->continueEntry();
            QVERIFY(entry);
            QVERIFY2(entry->textLabel()->text().contains(clockText(stopped)), qPrintable(entry->textLabel()->text()));
        }
        companion::storeLeftAt(mid(kA2), QDateTime::currentDateTimeUtc().addSecs(-3600));

        Win win(vltest::winParts());
        PlayLog *log = follow(win);
        WContinue *entry = win.side()->courses()->continueEntry();
        QVERIFY(entry);
        const QString text = entry->textLabel()->text();
        QVERIFY2(text.contains(QStringLiteral("Course A")) && text.contains(QStringLiteral("Course A 2"))
                     && text.contains(clockText(stopped) + QStringLiteral(" of ") + clockText(kLessonSeconds)),
                 qPrintable(text));
        QTest::mouseClick(entry, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!log->seconds.isEmpty(), kPlayTimeoutMs);
        QVERIFY(win.courseOpen());
        QCOMPARE(win.courseCid(), kCidA);
        QVERIFY(win.lastLesson() && win.lastLesson()->id == mid(kA2));
        // Ten seconds back for an hour away; the engine lands on the keyframe at or before it.
        const int first = log->seconds.first().first;
        QVERIFY2(first >= stopped - 11 && first <= stopped - 10,
                 qPrintable(QStringLiteral("first second %1, stopped at %2").arg(first).arg(stopped)));
        // The course page marks the lesson last played in it.
        QVERIFY(itemWidget(win, kA2)->lastMark() && !itemWidget(win, kA2)->lastMark()->isHidden());
        QVERIFY(itemWidget(win, kA1)->lastMark()->isHidden());
        leaveCourse(win);
    }

    // Two overlapping stretches (0..12, then back to 6 and on to 18) are one stretch in the band
    // under the slider, in the stored row and one "partly" mark; the slider's track is as before.
    void overlappingStretchesMakeOneBand()
    {
        Win win(vltest::winParts());
        win.resize(900, 600);
        win.show();
        QVERIFY(QTest::qWaitForWindowExposed(&win));
        PlayLog *log = follow(win);
        QVERIFY(openAndWait(win, kCidA));
        QCOMPARE(itemWidget(win, kA1)->shownMark(), LessonMark::None);
        QTest::mouseClick(itemWidget(win, kA1), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(log->last() >= 12, kPlayTimeoutMs);
        WSlider *slider = win.mainArea()->foot()->seekSlider();
        slider->setValue(6); // as a click on the slider does
        QTRY_VERIFY_WITH_TIMEOUT(log->seconds.size() > 1 && log->last() >= 18 && log->last() < 40, kPlayTimeoutMs);
        bool jumpedBack = false;
        for (int i = 1; i < log->seconds.size(); ++i)
            jumpedBack |= log->seconds.at(i).second && log->seconds.at(i).first < log->seconds.at(i - 1).first;
        QVERIFY(jumpedBack);
        QCOMPARE(slider->covered().size(), 1);
        QCOMPARE(slider->covered().first().first, 0);
        QVERIFY(slider->covered().first().second >= 17);
        // The band lies under the track: the track's rows keep their colours.
        const QImage shot = slider->grab().toImage();
        const int y = slider->height() / 2 - 1;
        QCOMPARE(QColor(shot.pixel(1, y + 3)), WSlider::coveredColor());
        QVERIFY(QColor(shot.pixel(1, y)) != WSlider::coveredColor());
        QVERIFY(QColor(shot.pixel(1, y + 1)) != WSlider::coveredColor());
        QVERIFY(QColor(shot.pixel(1, y + 2)) != WSlider::coveredColor());
        leaveCourse(win);

        const Coverage stored = companion::storedCoverage(mid(kA1));
        QCOMPARE(stored.stretches().size(), 1);
        QCOMPARE(stored.stretches().first().first, 0);
        QVERIFY(stored.stretches().first().second >= 17);
        QVERIFY(openAndWait(win, kCidA));
        QCOMPARE(itemWidget(win, kA1)->shownMark(), LessonMark::Partly);
        QVERIFY(!itemWidget(win, kA1)->coverageMark()->isHidden());
        QVERIFY(!win.side()->course()->progressLabel()->isHidden());
        QVERIFY(win.side()->course()->progressLabel()->toolTip().startsWith(QStringLiteral("0 of 2 lessons done")));
        leaveCourse(win);
    }

    // 1.5x chosen in course A is A's next lesson's speed, course B starts at 1.0, and Backspace,
    // matched by its place on the keyboard, goes to 1.0 and back to A's speed.
    void speedPerCourse()
    {
        Win win(vltest::winParts());
        PlayLog *log = follow(win);
        QVERIFY(openAndWait(win, kCidA));
        QTest::mouseClick(itemWidget(win, kA1), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(log->last() >= 1, kPlayTimeoutMs);
        for (int i = 0; i < 5; ++i)
            QTest::keyClick(&win, Qt::Key_BracketRight);
        QCOMPARE(rateValue(win), 10);
        leaveCourse(win);

        QVERIFY(openAndWait(win, kCidA));
        log->seconds.clear();
        QTest::mouseClick(itemWidget(win, kA2), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(log->last() >= 1, kPlayTimeoutMs);
        QCOMPARE(rateValue(win), 10);
        QCOMPARE(win.mainArea()->foot()->rate()->label()->text(), QStringLiteral("1.5x"));
        QTest::keyClick(&win, Qt::Key_Backspace);
        QCOMPARE(rateValue(win), 5);
        // Another layout's character on the Backspace key (X11 keycode 22) is still the toggle.
        QKeyEvent placed(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, 22, 0, 0, QString(QChar(8)));
        QApplication::sendEvent(&win, &placed);
        QCOMPARE(rateValue(win), 10);
        leaveCourse(win);
        QCOMPARE(companion::courseSpeed(kLid, kCidA), 10); // the toggles chose nothing

        QVERIFY(openAndWait(win, kCidB));
        log->seconds.clear();
        QTest::mouseClick(itemWidget(win, kB1), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(log->last() >= 1, kPlayTimeoutMs);
        QCOMPARE(rateValue(win), 5);
        // Nothing stored for B: Backspace has no speed to go to.
        QTest::keyClick(&win, Qt::Key_Backspace);
        QCOMPARE(rateValue(win), 5);
        leaveCourse(win);
    }

    // A pause longer than five minutes (the session's clock moved on) resumes 3 s earlier; a
    // short one resumes where it was.
    void longPauseRewinds()
    {
        Win win(vltest::winParts());
        PlayLog *log = follow(win);
        QDateTime now = QDateTime::currentDateTimeUtc();
        win.session()->setClock([&now] { return now; });
        QVERIFY(openAndWait(win, kCidA));
        QTest::mouseClick(itemWidget(win, kA1), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(log->last() >= 12, kPlayTimeoutMs);
        QTest::keyClick(&win, Qt::Key_Space);
        QTest::qWait(300);
        const int paused = win.engine()->position();
        now = now.addSecs(60);
        log->seconds.clear();
        QTest::keyClick(&win, Qt::Key_Space);
        QTRY_VERIFY_WITH_TIMEOUT(!log->seconds.isEmpty(), kPlayTimeoutMs);
        for (const auto &s : log->seconds)
            QVERIFY(!s.second); // no jump after a short pause

        QTest::keyClick(&win, Qt::Key_Space);
        QTest::qWait(300);
        now = now.addSecs(6 * 60);
        log->seconds.clear();
        // The window goes back from the position the engine last reported.
        const int pausedLong = win.engine()->position();
        QVERIFY(pausedLong >= paused);
        QTest::keyClick(&win, Qt::Key_Space);
        auto firstJump = [log] {
            for (const auto &s : log->seconds)
                if (s.second)
                    return s.first;
            return -1;
        };
        QTRY_VERIFY_WITH_TIMEOUT(firstJump() >= 0, kPlayTimeoutMs);
        // Three seconds back, on the keyframe at or before it.
        QVERIFY2(firstJump() >= pausedLong - 5 && firstJump() <= pausedLong - 3,
                 qPrintable(QStringLiteral("resumed at %1 after a pause at %2").arg(firstJump()).arg(pausedLong)));
        leaveCourse(win);
    }
};

VL_TEST_MAIN(TestCompanionE2E)
#include "tst_companion_e2e.moc"
