// The lesson session without a display or an engine: a stand-in engine records what it is
// asked to play, and the test reports back by job id as the engine would.
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

#include "core/config.h"
#include "core/course.h"
#include "core/database.h"
#include "core/lessonsession.h"
#include "core/requests.h"
#include "tests/support/recordingengine.h"

namespace {

const QByteArray kLid = QByteArray::fromHex("aaaaaaaaaaaaaaaaaaaaaaaa");
const QByteArray kOtherLid = QByteArray::fromHex("bbbbbbbbbbbbbbbbbbbbbbbb");
const QByteArray kMid = QByteArray::fromHex("0123456789abcdef01234567");

std::shared_ptr<LessonItem> lessonItem(qint64 size = 1000, qint64 lowSize = 0)
{
    auto item = std::make_shared<LessonItem>();
    item->id = kMid;
    item->size = size;
    item->lowSize = lowSize;
    item->folder = QStringLiteral("/courses/one");
    return item;
}

int storedResume()
{
    QSqlQuery q;
    q.prepare(QStringLiteral("SELECT num FROM metas WHERE id=? AND key=0"));
    q.addBindValue(kMid);
    return q.exec() && q.next() ? q.value(0).toInt() : -1;
}

QList<qint64> uploadIds()
{
    QList<qint64> ids;
    QSqlQuery q(QStringLiteral("SELECT id FROM uploads ORDER BY id"));
    while (q.next())
        ids.append(q.value(0).toLongLong());
    return ids;
}

QByteArray watchRecord(const char *segmentsHex)
{
    return Frame::build(100, kLid, kMid + QByteArray::fromHex(segmentsHex));
}

QList<QByteArray> uploads()
{
    QList<QByteArray> bodies;
    QSqlQuery q(QStringLiteral("SELECT body FROM uploads ORDER BY id"));
    while (q.next())
        bodies.append(q.value(0).toByteArray());
    return bodies;
}

} // namespace

class TestSession : public QObject
{
    Q_OBJECT
private:
    QNetworkAccessManager m_network;
    Outbox *m_outbox = nullptr;
    Config *m_config = nullptr;

private slots:
    void initTestCase()
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
        db.setDatabaseName(QStringLiteral(":memory:"));
        QVERIFY(db.open());
        createSchema();
        m_config = Config::instance();
        // Nothing answers here: every record stays in the outbox, where the test reads it.
        m_network.setTransferTimeout(1);
        m_outbox = new Outbox(&m_network, this);
    }

    void init()
    {
        QSqlQuery().exec(QStringLiteral("DELETE FROM metas"));
        QSqlQuery().exec(QStringLiteral("DELETE FROM uploads"));
        m_config->vlow = false;
        m_config->pcont = false;
    }

    void request_data()
    {
        QTest::addColumn<bool>("vlow");
        QTest::addColumn<qint64>("lowSize");
        QTest::addColumn<bool>("pcont");
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<int>("resume");
        QTest::newRow("normal") << false << qint64(400) << false << "0123456789abcdef01234567.velt" << qint64(1000) << 0;
        QTest::newRow("vlow, low offered") << true << qint64(400) << false << "0123456789abcdef01234567L.velt" << qint64(400) << 0;
        QTest::newRow("vlow, none offered") << true << qint64(0) << false << "0123456789abcdef01234567.velt" << qint64(1000) << 0;
        QTest::newRow("pcont resumes") << false << qint64(0) << true << "0123456789abcdef01234567.velt" << qint64(1000) << 42;
    }

    // One value per play: the variant's file, its URL under the course's download base,
    // its size and the resume second, under a fresh job id.
    void request()
    {
        QFETCH(bool, vlow);
        QFETCH(qint64, lowSize);
        QFETCH(bool, pcont);
        QFETCH(QString, name);
        QFETCH(qint64, size);
        QFETCH(int, resume);
        m_config->vlow = vlow;
        m_config->pcont = pcont;
        LessonSession::storeResumePosition(kMid, 42);

        RecordingEngine engine;
        LessonSession session(m_config, m_outbox);
        session.setEngine(&engine);
        session.setCourse(kLid, QStringLiteral(".veltorin.test/lid/acc/cid/"));
        const quint64 first = session.play(lessonItem(1000, lowSize));
        const quint64 second = session.play(lessonItem(1000, lowSize));
        QVERIFY(first != 0 && second != first);
        QCOMPARE(engine.requests.size(), 2);
        const PlayRequest &r = engine.requests.first();
        QCOMPARE(r.job, first);
        QCOMPARE(r.path, QStringLiteral("/courses/one/") + name);
        QCOMPARE(r.urlPath, QStringLiteral(".veltorin.test/lid/acc/cid/") + name);
        QCOMPARE(r.size, size);
        QCOMPARE(r.resume, resume);
        QCOMPARE(session.activeJobs(), 2);
    }

    // The engine's reports find their lesson by job id; a stop stores the position and queues
    // the watch record under the course the lesson was played in, even after the window has
    // moved on to another course.
    void reportsAndStop()
    {
        RecordingEngine engine;
        LessonSession session(m_config, m_outbox);
        session.setEngine(&engine);
        session.setCourse(kLid, QString());
        const auto item = lessonItem();
        QSignalSpy starting(&session, &LessonSession::starting), started(&session, &LessonSession::started),
            stopped(&session, &LessonSession::stopped);
        const quint64 job = session.play(item);

        session.engineStarting(job + 100); // not ours
        QCOMPARE(starting.count(), 0);
        session.engineStarting(job);
        session.engineStarted(job, 640, 360);
        QCOMPARE(starting.count(), 1);
        QCOMPARE(started.count(), 1);
        QCOMPARE(started.first().at(1).toInt(), 640);

        for (int s = 0; s <= 120; ++s)
            session.enginePlaying(s, false);
        session.enginePlaying(600, true);
        for (int s = 601; s <= 610; ++s)
            session.enginePlaying(s, false);
        session.setCourse(kOtherLid, QString());
        session.engineStopped(job);

        QCOMPARE(stopped.count(), 1);
        QCOMPARE(session.activeJobs(), 0);
        QCOMPARE(storedResume(), 610);
        const QList<QByteArray> bodies = uploads();
        QCOMPARE(bodies.size(), 1);
        QCOMPARE(bodies.first(), Frame::build(100, kLid, kMid + QByteArray::fromHex("00000018" "0078007a")));

        session.engineStopped(job); // a second report changes nothing
        QCOMPARE(stopped.count(), 1);
        QCOMPARE(uploads().size(), 1);
    }

    // A lesson that stops before the engine reported a second keeps its saved position and
    // sends no record.
    void stopBeforeFirstSecond()
    {
        RecordingEngine engine;
        LessonSession session(m_config, m_outbox);
        session.setEngine(&engine);
        LessonSession::storeResumePosition(kMid, 33);
        const quint64 job = session.play(lessonItem());
        session.engineStarting(job);
        session.engineStopped(job);
        QCOMPARE(storedResume(), 33);
        QVERIFY(uploads().isEmpty());
    }

    // Quitting: the engine reports no stop, so the lesson that started gets its stop steps
    // from the session; a job queued behind it that never started is forgotten.
    void abandonJobs()
    {
        RecordingEngine engine;
        LessonSession session(m_config, m_outbox);
        session.setEngine(&engine);
        QSignalSpy stopped(&session, &LessonSession::stopped);
        const quint64 running = session.play(lessonItem());
        session.play(lessonItem());
        session.engineStarting(running);
        session.enginePlaying(7, false);
        session.abandonJobs();
        QCOMPARE(stopped.count(), 1);
        QCOMPARE(session.activeJobs(), 0);
        QCOMPARE(storedResume(), 7);
    }

    // While a lesson plays, each save writes its resume row and keeps the watch record of
    // what was heard so far in one outbox row, which every later save replaces; the stop
    // turns that very row into the record sent, so the stretch exists once.
    void savesWhilePlaying()
    {
        RecordingEngine engine;
        LessonSession session(m_config, m_outbox);
        session.setEngine(&engine);
        session.setCourse(kLid, QString());
        QCOMPARE(session.checkpointInterval(), LessonSession::kCheckpointMs);
        session.setCheckpointInterval(10);
        const quint64 job = session.play(lessonItem());
        session.engineStarting(job);
        QVERIFY(!session.checkpoint()); // nothing heard yet
        session.engineStarted(job, 640, 360);
        for (int s = 0; s <= 3; ++s)
            session.enginePlaying(s, false);
        QTRY_COMPARE(storedResume(), 3);
        QVERIFY(uploads().isEmpty()); // three seconds are no stretch yet

        for (int s = 4; s <= 12; ++s)
            session.enginePlaying(s, false);
        QTRY_COMPARE(storedResume(), 12);
        QCOMPARE(uploads(), QList<QByteArray>{watchRecord("00000002")});
        const QList<qint64> row = uploadIds();

        session.enginePlaying(600, true);
        for (int s = 601; s <= 620; ++s)
            session.enginePlaying(s, false);
        QTRY_COMPARE(storedResume(), 620);
        QCOMPARE(uploads(), QList<QByteArray>{watchRecord("00000002" "0078007c")});
        QCOMPARE(uploadIds(), row);
        // Paused: nothing new, nothing written.
        QVERIFY(!session.checkpoint());

        session.enginePlaying(622, false);
        session.engineStopped(job);
        QCOMPARE(storedResume(), 622);
        QCOMPARE(uploads(), QList<QByteArray>{watchRecord("00000002" "0078007c")}); // 622/5 rounds to 124
        QCOMPARE(uploadIds(), row);
        QVERIFY(!session.checkpoint()); // the job has stopped
    }

    // Five seconds, unless a configs row "psave" within bounds says otherwise (the seam the
    // tests of the whole program use).
    void saveInterval_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("interval");
        QTest::newRow("none") << QString() << LessonSession::kCheckpointMs;
        QTest::newRow("two seconds") << "2000" << 2000;
        QTest::newRow("too short") << "10" << LessonSession::kCheckpointMs;
        QTest::newRow("too long") << "3600000" << LessonSession::kCheckpointMs;
        QTest::newRow("not a number") << "soon" << LessonSession::kCheckpointMs;
    }
    void saveInterval()
    {
        QFETCH(QString, stored);
        QFETCH(int, interval);
        QSqlQuery q;
        q.prepare(stored.isNull() ? QStringLiteral("DELETE FROM configs WHERE key = 'psave'")
                                  : QStringLiteral("REPLACE INTO configs (key, val) VALUES ('psave', ?)"));
        if (!stored.isNull())
            q.addBindValue(stored);
        QVERIFY(q.exec());
        LessonSession session(m_config, m_outbox);
        QCOMPARE(session.checkpointInterval(), interval);
        QSqlQuery(QStringLiteral("DELETE FROM configs WHERE key = 'psave'"));
    }

    // A process that dies while the lesson plays leaves the last save: the position and the
    // record of the stretch heard until then, waiting in the outbox like any record.
    void aKillLeavesTheLastSave()
    {
        RecordingEngine engine;
        auto *session = new LessonSession(m_config, m_outbox);
        session->setEngine(&engine);
        session->setCourse(kLid, QString());
        const quint64 job = session->play(lessonItem());
        session->engineStarting(job);
        session->engineStarted(job, 0, 0);
        for (int s = 30; s <= 50; ++s)
            session->enginePlaying(s, s == 30);
        QVERIFY(session->checkpoint());
        session->enginePlaying(51, false);
        delete session; // no stop steps: as a kill
        QCOMPARE(storedResume(), 50);
        QCOMPARE(uploads(), QList<QByteArray>{watchRecord("0006000a")});
    }

    // The outbox stores only records of their kind's shape: a watch record is a 12-byte
    // lesson id and four bytes per stretch, an exam result a 12-byte id, a byte, 13 per answer.
    void outboxRefusesMalformedRecords_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<bool>("stored");
        const QByteArray id12(12, 'i');
        QTest::newRow("watch record") << 1 << id12 + QByteArray(8, 's') << true;
        QTest::newRow("watch record, 0-byte id") << 1 << QByteArray(4, 's') << false;
        QTest::newRow("watch record, 13-byte id") << 1 << QByteArray(13, 'i') + QByteArray(4, 's') << false;
        QTest::newRow("watch record, 11-byte id") << 1 << QByteArray(11, 'i') + QByteArray(4, 's') << false;
        QTest::newRow("exam result, no answer") << 2 << id12 + QByteArray(1, '\x01') << true;
        QTest::newRow("exam result, two answers") << 2 << id12 + QByteArray(1, '\x02') + QByteArray(26, 'q') << true;
        QTest::newRow("exam result, short answer") << 2 << id12 + QByteArray(1, '\x02') + QByteArray(12, 'q') << false;
        QTest::newRow("unknown kind") << 3 << id12 << false;
    }
    void outboxRefusesMalformedRecords()
    {
        QFETCH(int, kind);
        QFETCH(QByteArray, payload);
        QFETCH(bool, stored);
        QCOMPARE(Outbox::isWellFormed(kind, payload), stored);
        QCOMPARE(m_outbox->queueUpload(kLid, kind, payload), stored);
        QCOMPARE(uploads().size(), stored ? 1 : 0);
        // A resume row under anything but a real lesson id is never written.
        LessonSession::storeResumePosition(payload, 9);
        QSqlQuery q(QStringLiteral("SELECT COUNT(*) FROM metas"));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), payload.size() == 12 ? 1 : 0);
    }

    void noEngine()
    {
        LessonSession session(m_config, m_outbox);
        QCOMPARE(session.play(lessonItem()), quint64(0));
        QCOMPARE(session.activeJobs(), 0);
    }
};

QTEST_GUILESS_MAIN(TestSession)
#include "tst_session.moc"
