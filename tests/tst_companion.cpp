// The student's own record without widgets: the union of heard stretches, done at 90 %, the
// smart rewind, and the rows they live in, written by the lesson session as a lesson plays
// and read back from the SQLite file the way the next start reads them.
#include <QNetworkAccessManager>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include "core/companion.h"
#include "core/config.h"
#include "core/course.h"
#include "core/database.h"
#include "core/lessonsession.h"
#include "core/requests.h"
#include "tests/support/recordingengine.h"

Q_DECLARE_METATYPE(Coverage)

namespace {

const QByteArray kLid = QByteArray::fromHex("aaaaaaaaaaaaaaaaaaaaaaaa");
const QByteArray kCid = QByteArray::fromHex("cccccccccccccccccccccccc");
const QByteArray kMid = QByteArray::fromHex("0123456789abcdef01234567");
const QDateTime kNoon(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);

Coverage stretches(std::initializer_list<QPair<int, int>> list)
{
    Coverage c;
    for (const auto &s : list)
        c.add(s.first, s.second);
    return c;
}

QString show(const Coverage &c)
{
    QStringList parts;
    for (const auto &s : c.stretches())
        parts << QStringLiteral("%1-%2").arg(s.first).arg(s.second);
    return parts.join(QLatin1Char(' '));
}

std::shared_ptr<LessonItem> lessonItem(int seconds)
{
    auto item = std::make_shared<LessonItem>();
    item->id = kMid;
    item->size = 1000;
    item->seconds = seconds;
    item->folder = QStringLiteral("/courses/one");
    return item;
}

QJsonArray content(std::initializer_list<QPair<const char *, int>> lessons)
{
    QJsonArray data;
    for (const auto &l : lessons)
        data.append(QJsonObject{{"type", "vid"}, {"_id", l.first}, {"name", "L"}, {"time", l.second * 1000},
                                {"stat", 1}, {"size", QJsonArray{1000}}});
    return data;
}

} // namespace

class TestCompanion : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    QNetworkAccessManager m_network;
    Outbox *m_outbox = nullptr;
    Config *m_config = nullptr;

private slots:
    void initTestCase()
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
        db.setDatabaseName(m_dir.filePath(QStringLiteral("vl5.db")));
        QVERIFY(db.open());
        createSchema();
        m_config = Config::instance();
        m_network.setTransferTimeout(1);
        m_outbox = new Outbox(&m_network, this);
    }

    void init()
    {
        QSqlQuery().exec(QStringLiteral("DELETE FROM metas"));
        QSqlQuery().exec(QStringLiteral("DELETE FROM uploads"));
        QSqlQuery().exec(QStringLiteral("DELETE FROM configs"));
        m_config->pcont = false;
    }

    void stretchUnion_data()
    {
        QTest::addColumn<Coverage>("coverage");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("duration");
        QTest::addColumn<int>("covered");
        QTest::newRow("apart") << stretches({{0, 10}, {20, 30}}) << "0-10 20-30" << 100 << 20;
        QTest::newRow("overlap") << stretches({{0, 60}, {30, 90}}) << "0-90" << 100 << 90;
        QTest::newRow("touching") << stretches({{0, 10}, {10, 20}}) << "0-20" << 100 << 20;
        QTest::newRow("out of order") << stretches({{50, 60}, {0, 10}, {20, 30}}) << "0-10 20-30 50-60" << 100 << 30;
        QTest::newRow("bridging three") << stretches({{0, 10}, {20, 30}, {40, 50}, {5, 45}}) << "0-50" << 100 << 50;
        QTest::newRow("inside another") << stretches({{0, 100}, {20, 30}}) << "0-100" << 100 << 100;
        QTest::newRow("zero length") << stretches({{10, 10}, {0, 5}}) << "0-5" << 100 << 5;
        QTest::newRow("reversed") << stretches({{30, 20}}) << "" << 100 << 0;
        QTest::newRow("before 0") << stretches({{-5, 5}}) << "0-5" << 100 << 5;
        QTest::newRow("past the end") << stretches({{80, 130}}) << "80-130" << 100 << 20;
        QTest::newRow("wholly past the end") << stretches({{120, 130}, {0, 10}}) << "0-10 120-130" << 100 << 10;
        QTest::newRow("watched twice") << stretches({{0, 60}, {0, 60}}) << "0-60" << 100 << 60;
    }

    // Stretches join when they overlap or touch, whatever order they come in; what lies past
    // the lesson's end is kept but never counted; a stretch of no length adds nothing.
    void stretchUnion()
    {
        QFETCH(Coverage, coverage);
        QFETCH(QString, expected);
        QFETCH(int, duration);
        QFETCH(int, covered);
        QCOMPARE(show(coverage), expected);
        QCOMPARE(coverage.covered(duration), covered);
        // The stored form reads back the same.
        QCOMPARE(show(Coverage::decode(coverage.encode())), expected);
    }

    void damagedRow()
    {
        // A reversed pair and a short tail are dropped; the good pair survives.
        QByteArray bytes = stretches({{5, 15}}).encode();
        bytes += QByteArray::fromHex("000000280000001e"); // 40..30
        bytes += QByteArray::fromHex("0000");
        QCOMPARE(show(Coverage::decode(bytes)), QStringLiteral("5-15"));
    }

    void mark_data()
    {
        QTest::addColumn<int>("covered");
        QTest::addColumn<int>("duration");
        QTest::addColumn<int>("doneMark");
        QTest::addColumn<int>("mark");
        QTest::newRow("nothing") << 0 << 100 << 0 << int(LessonMark::None);
        QTest::newRow("89 %") << 89 << 100 << 0 << int(LessonMark::Partly);
        QTest::newRow("90 %") << 90 << 100 << 0 << int(LessonMark::Done);
        QTest::newRow("89.9 %") << 899 << 1000 << 0 << int(LessonMark::Partly);
        QTest::newRow("no duration") << 50 << 0 << 0 << int(LessonMark::Partly);
        QTest::newRow("marked done, unheard") << 0 << 100 << 1 << int(LessonMark::Done);
        QTest::newRow("marked not done, all heard") << 100 << 100 << 2 << int(LessonMark::Partly);
        QTest::newRow("marked not done, unheard") << 0 << 100 << 2 << int(LessonMark::None);
    }

    // Done from 90 % of the lesson heard, or by the student's word, which also undoes it.
    void mark()
    {
        QFETCH(int, covered);
        QFETCH(int, duration);
        QFETCH(int, doneMark);
        QFETCH(int, mark);
        QCOMPARE(int(lessonMark(stretches({{0, covered}}), duration, DoneMark(doneMark))), mark);
    }

    void rewind_data()
    {
        QTest::addColumn<qint64>("away");
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("start");
        QTest::newRow("just paused") << qint64(10) << 100 << 100;
        QTest::newRow("4 min 59 s") << qint64(4 * 60 + 59) << 100 << 100;
        QTest::newRow("5 min") << qint64(5 * 60) << 100 << 97;
        QTest::newRow("59 min") << qint64(59 * 60) << 100 << 97;
        QTest::newRow("1 h") << qint64(3600) << 100 << 90;
        QTest::newRow("23 h 59 min") << qint64(24 * 3600 - 60) << 100 << 90;
        QTest::newRow("1 day") << qint64(24 * 3600) << 100 << 70;
        QTest::newRow("a month") << qint64(30 * 24 * 3600) << 100 << 70;
        QTest::newRow("near 0") << qint64(24 * 3600) << 12 << 0;
        QTest::newRow("at 0") << qint64(3600) << 0 << 0;
        QTest::newRow("clock went back") << qint64(-3600) << 100 << 100;
    }

    void rewind()
    {
        QFETCH(qint64, away);
        QFETCH(int, position);
        QFETCH(int, start);
        QCOMPARE(rewoundPosition(position, away), start);
    }

    void heard_data()
    {
        QTest::addColumn<QString>("reports"); // second, "j" after it for a jump
        QTest::addColumn<QString>("expected");
        QTest::newRow("straight") << "0 1 2 3 4 5" << "0-5";
        QTest::newRow("jump forward covers nothing between") << "0 1 2 3 60j 61 62" << "0-3 60-62";
        QTest::newRow("jump back overlaps") << "0 1 2 3 4 5 6 2j 3 4" << "0-6";
        QTest::newRow("resume at 40") << "40 41 42" << "40-42";
        QTest::newRow("one second only") << "7" << "";
        QTest::newRow("back without a jump") << "10 11 12 3 4" << "3-4 10-12";
    }

    // A paused lesson reports no seconds, so it adds nothing; a jump closes the stretch.
    void heard()
    {
        QFETCH(QString, reports);
        QFETCH(QString, expected);
        HeardLog log;
        for (const QString &r : reports.split(QLatin1Char(' '))) {
            const bool jumped = r.endsWith(QLatin1Char('j'));
            log.played(QString(r).remove(QLatin1Char('j')).toInt(), jumped);
        }
        QCOMPARE(show(log.heard()), expected);
    }

    // Two plays of overlapping stretches end as one union in the lesson's row; a lesson played
    // twice is not counted twice; the continue record names the course and the lesson.
    void sessionMergesPlays()
    {
        RecordingEngine engine;
        LessonSession session(m_config, m_outbox);
        session.setEngine(&engine);
        session.setCourse(kLid, QString());
        session.setCourseCid(kCid);
        session.setClock([] { return kNoon; });
        const auto lesson = lessonItem(200);

        auto playStretch = [&](int from, int to) {
            const quint64 job = session.play(lesson);
            session.engineStarting(job);
            session.engineStarted(job, 0, 0);
            for (int s = from; s <= to; ++s)
                session.enginePlaying(s, s == from && from != 0);
            session.engineStopped(job);
        };
        playStretch(0, 120);
        QCOMPARE(show(companion::storedCoverage(kMid)), QStringLiteral("0-120"));
        playStretch(100, 150);
        QCOMPARE(show(companion::storedCoverage(kMid)), QStringLiteral("0-150"));
        playStretch(0, 150);
        QCOMPARE(show(companion::storedCoverage(kMid)), QStringLiteral("0-150"));
        QCOMPARE(companion::leftAt(kMid), kNoon);

        const companion::ContinueRecord next = companion::continueRecord();
        QVERIFY(next.valid);
        QCOMPARE(next.lid, kLid);
        QCOMPARE(next.cid, kCid);
        QCOMPARE(next.mid, kMid);
        QCOMPARE(LessonSession::resumePosition(kMid), 150);
    }

    // A kill between two saves loses at most what was heard since the last save: the rows hold
    // the union up to it, read through a connection of their own as the next start would.
    void killLosesOneSaveAtMost()
    {
        RecordingEngine engine;
        auto *session = new LessonSession(m_config, m_outbox);
        session->setEngine(&engine);
        session->setCourse(kLid, QString());
        session->setCourseCid(kCid);
        companion::mergeCoverage(kMid, stretches({{300, 400}}));
        const quint64 job = session->play(lessonItem(600));
        session->engineStarting(job);
        session->engineStarted(job, 0, 0);
        for (int s = 0; s <= 40; ++s)
            session->enginePlaying(s, false);
        QVERIFY(session->checkpoint());
        QVERIFY(!session->checkpoint()); // nothing new heard: nothing written
        for (int s = 41; s <= 44; ++s)
            session->enginePlaying(s, false);
        // The process dies here: no stop steps run.
        session->disconnect();
        session->setParent(this); // left, never stopped

        {
            QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("reader"));
            other.setDatabaseName(m_dir.filePath(QStringLiteral("vl5.db")));
            QVERIFY(other.open());
            QSqlQuery q(other);
            q.prepare(QStringLiteral("SELECT buf FROM metas WHERE id=? AND key=?"));
            q.addBindValue(kMid);
            q.addBindValue(companion::kCoverageKey);
            QVERIFY(q.exec() && q.next());
            QCOMPARE(show(Coverage::decode(q.value(0).toByteArray())), QStringLiteral("0-40 300-400"));
            q.prepare(QStringLiteral("SELECT num FROM metas WHERE id=? AND key=0"));
            q.addBindValue(kMid);
            QVERIFY(q.exec() && q.next());
            QCOMPARE(q.value(0).toInt(), 40);
        }
        QSqlDatabase::removeDatabase(QStringLiteral("reader"));
    }

    void resume_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<qint64>("away");
        QTest::addColumn<bool>("rewindOn");
        QTest::addColumn<int>("resume");
        QTest::newRow("left a minute ago") << 100 << qint64(60) << true << 100;
        QTest::newRow("left an hour ago") << 100 << qint64(3600) << true << 90;
        QTest::newRow("left a day ago") << 100 << qint64(86400) << true << 70;
        QTest::newRow("rewind turned off") << 100 << qint64(86400) << false << 100;
        // In the last 30 s the engine starts from 0; the rewind must not make it resume.
        QTest::newRow("in the tail") << 575 << qint64(86400) << true << 575;
        QTest::newRow("never left") << 100 << qint64(-1) << true << 100;
    }

    // "continue" plays from the stored position less the rewind, even with "continue where I
    // left" off; an ordinary click then still starts at 0.
    void resume()
    {
        QFETCH(int, stored);
        QFETCH(qint64, away);
        QFETCH(bool, rewindOn);
        QFETCH(int, resume);
        companion::setEnabled(companion::kRewindSetting, rewindOn);
        LessonSession::storeResumePosition(kMid, stored);
        if (away >= 0)
            companion::storeLeftAt(kMid, kNoon.addSecs(-away));
        RecordingEngine engine;
        LessonSession session(m_config, m_outbox);
        session.setEngine(&engine);
        session.setClock([] { return kNoon; });
        session.playFromStored(lessonItem(600));
        session.play(lessonItem(600));
        QCOMPARE(engine.requests.size(), 2);
        QCOMPARE(engine.requests[0].resume, resume);
        QCOMPARE(engine.requests[1].resume, 0);
    }

    // Progress counts each lesson once; time left is what was not heard of lessons not done;
    // the student's word moves a lesson either way.
    void progress()
    {
        const QJsonArray data = content({{"0123456789abcdef01234567", 100},
                                         {"111111111111111111111111", 200},
                                         {"222222222222222222222222", 300}});
        CourseProgress p = courseProgress(data);
        QCOMPARE(p.lessons, 3);
        QCOMPARE(p.done, 0);
        QCOMPARE(p.secondsLeft, 600);

        companion::mergeCoverage(kMid, stretches({{0, 95}}));
        companion::mergeCoverage(QByteArray::fromHex("111111111111111111111111"), stretches({{0, 50}, {150, 400}}));
        p = courseProgress(data);
        QCOMPARE(p.done, 1);
        QCOMPARE(p.secondsLeft, 100 + 300);

        companion::storeMark(QByteArray::fromHex("222222222222222222222222"), DoneMark::MarkedDone);
        companion::storeMark(kMid, DoneMark::MarkedNotDone);
        p = courseProgress(data);
        QCOMPARE(p.done, 1);
        QCOMPARE(p.secondsLeft, 5 + 100);
        // Marking keeps what was heard; merging keeps the mark.
        QCOMPARE(show(companion::storedCoverage(kMid)), QStringLiteral("0-95"));
        companion::mergeCoverage(kMid, stretches({{95, 100}}));
        QCOMPARE(companion::storedMark(kMid), DoneMark::MarkedNotDone);
    }

    // The rows are additive: the resume row and the configuration keep their meaning, and a
    // configuration loaded from this database ignores the new keys.
    void rowsAreAdditive()
    {
        LessonSession::storeResumePosition(kMid, 77);
        companion::mergeCoverage(kMid, stretches({{0, 10}}));
        companion::storeLeftAt(kMid, kNoon);
        companion::storeCourseSpeed(kLid, kCid, 10);
        companion::storeContinue(kLid, kCid, kMid);
        companion::setEnabled(companion::kSpeedSetting, false);
        QCOMPARE(LessonSession::resumePosition(kMid), 77);
        QCOMPARE(companion::courseSpeed(kLid, kCid), 10);
        QCOMPARE(companion::courseSpeed(kLid, kMid), -1);
        QVERIFY(!companion::enabled(companion::kSpeedSetting));
        QVERIFY(companion::enabled(companion::kCoverageSetting));
        QSqlQuery q(QStringLiteral("SELECT count(*) FROM metas WHERE key=0"));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 1);
        m_config->load();
        QCOMPARE(m_config->pcache.load(), 2);
    }

    void clock_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0 << "00:00";
        QTest::newRow("65") << 65 << "01:05";
        QTest::newRow("an hour") << 3723 << "1:02:03";
    }

    void clock()
    {
        QFETCH(int, seconds);
        QFETCH(QString, text);
        QCOMPARE(clockText(seconds), text);
    }
};

QTEST_GUILESS_MAIN(TestCompanion)
#include "tst_companion.moc"
