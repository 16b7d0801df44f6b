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

namespace {

class RecordingEngine : public LessonEngine
{
public:
    void play(const PlayRequest &request) override { requests.append(request); }
    QVector<PlayRequest> requests;
};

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

    void noEngine()
    {
        LessonSession session(m_config, m_outbox);
        QCOMPARE(session.play(lessonItem()), quint64(0));
        QCOMPARE(session.activeJobs(), 0);
    }
};

QTEST_GUILESS_MAIN(TestSession)
#include "tst_session.moc"
