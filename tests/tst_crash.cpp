// The real program (build/veltorin) under the session's X server, against the reference
// server, ended while a lesson plays: by the signals a logout, a shutdown or a terminal sends
// (it must quit as its close button does), and by kill -9 at random moments (a crash or a
// power cut: the position saved every few seconds survives, the database stays whole, and the
// stretch heard so far reaches the server once after the next start). And the program facing
// a hostile course server: it stays up and reads no file its documents name.
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtEndian>
#include <QStandardPaths>
#include <QVariant>

#include <atomic>
#include <cmath>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/courselibrary.h"
#include "core/database.h"
#include "tests/support/media.h"
#include "tests/support/refserver.h"
#include "tests/support/testenv.h"

namespace {
constexpr int kLessonSeconds = 60;
constexpr int kRounds = 10;
// Where the window's widgets are (the window is 900 x 600 with the sidebar on its right):
// the first course of the list, and the first item of a course whose first element is a lesson.
constexpr int kSideX = 720;
constexpr int kCourseY = 88;
constexpr int kFirstItemY = 80;
// "Start Exam" on the page of an exam with a one-line head and no feature line.
constexpr int kStartExamX = 300;
constexpr int kStartExamY = 115;
constexpr int kStartExamLowY = 170;
// Bounds for things that take well under a second on an idle machine.
constexpr int kStartTimeoutMs = 20000;
constexpr int kStepTimeoutMs = 20000;
// The lesson starts a moment after its first byte is asked for, and reports whole seconds.
constexpr double kStartSlackSeconds = 2.5;
// The program saves every kSaveMs here (a configs row), so ten kills fit in two minutes; the
// unit test of the session holds the five seconds it uses otherwise.
constexpr int kSaveMs = 2000;
// Kills land this long after the lesson's start, at random: before the first save, between
// saves, and past the five seconds from which a stretch counts.
constexpr int kKillFromMs = 1000;
constexpr int kKillToMs = 10000;

const QByteArray kLid = QByteArray::fromHex("c4a500000000000000000001");
const QByteArray kCid = QByteArray::fromHex("c4a5000000000000000000c1");
const QString kLesson = QStringLiteral("c4a50000000000000000a001");
const QString kAccess = QStringLiteral("ffeeddccbbaa99887766554433221100");
const QString kExam = QStringLiteral("c4a50000000000000000e001");

qint64 now()
{
    return QDateTime::currentMSecsSinceEpoch();
}

bool run(const QString &program, const QStringList &args, int timeoutMs, QByteArray *out = nullptr)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return false;
    }
    if (out)
        *out = p.readAllStandardOutput();
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The program as a user starts it, with the test's own data folder.
class Program
{
public:
    ~Program()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    bool start()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedChannels);
        m_process.start(vltest::buildDir() + QStringLiteral("/veltorin"), QStringList());
        if (!m_process.waitForStarted(kStartTimeoutMs))
            return false;
        // The window of this process, once mapped.
        QByteArray found;
        if (!run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                                              QStringLiteral("--pid"), QString::number(m_process.processId())},
                 kStartTimeoutMs, &found))
            return false;
        m_window = QString::fromLatin1(found.split('\n').first().trimmed());
        return !m_window.isEmpty();
    }

    bool click(int x, int y)
    {
        return run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--window"), m_window, QString::number(x),
                                               QString::number(y), QStringLiteral("click"), QStringLiteral("1")},
                   kStepTimeoutMs);
    }

    void signal(int number) { ::kill(pid_t(m_process.processId()), number); }

    // True when it ended within the time; the exit code of a clean end is 0.
    bool waitForEnd(int ms) { return m_process.waitForFinished(ms); }
    bool running() const { return m_process.state() == QProcess::Running; }
    bool endedCleanly() const { return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0; }

private:
    QProcess m_process;
    QString m_window;
};

// Reads the database file between runs of the program, through a connection of its own.
class Inspect
{
public:
    explicit Inspect(const QString &name = QStringLiteral("inspect"))
        : m_name(name)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(databasePath());
        m_open = db.open();
    }
    ~Inspect()
    {
        {
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }
    bool open() const { return m_open; }
    QSqlQuery query(const QString &sql) const
    {
        QSqlQuery q(QSqlDatabase::database(m_name));
        q.exec(sql);
        return q;
    }
    QString integrity() const
    {
        QSqlQuery q = query(QStringLiteral("PRAGMA integrity_check"));
        return q.next() ? q.value(0).toString() : QStringLiteral("no answer");
    }
    // The lesson's resume second, -1 without a row.
    int position() const
    {
        QSqlQuery q = query(QStringLiteral("SELECT num FROM metas WHERE id = x'%1' AND key = 0").arg(kLesson));
        return q.next() ? q.value(0).toInt() : -1;
    }
    // The lesson's heard stretches, as stored beside the position: (from, to) pairs of
    // big-endian 32-bit seconds.
    QList<QPair<int, int>> heard() const
    {
        QList<QPair<int, int>> stretches;
        QSqlQuery q = query(QStringLiteral("SELECT buf FROM metas WHERE id = x'%1' AND key = 1").arg(kLesson));
        const QByteArray buf = q.next() ? q.value(0).toByteArray() : QByteArray();
        for (int i = 0; i + 8 <= buf.size(); i += 8)
            stretches.append({qFromBigEndian<qint32>(buf.constData() + i), qFromBigEndian<qint32>(buf.constData() + i + 4)});
        return stretches;
    }
    QList<QByteArray> uploads() const
    {
        QList<QByteArray> rows;
        QSqlQuery q = query(QStringLiteral("SELECT body FROM uploads ORDER BY id"));
        while (q.next())
            rows << q.value(0).toByteArray();
        return rows;
    }
    void clearPosition() const { query(QStringLiteral("DELETE FROM metas")); }
    // Changes whenever another connection (the program) commits.
    qint64 dataVersion() const
    {
        QSqlQuery q = query(QStringLiteral("PRAGMA data_version"));
        return q.next() ? q.value(0).toLongLong() : -1;
    }

private:
    QString m_name;
    bool m_open = false;
};

// Named pipes standing for the student's files. A reader that opens one blocks until a writer
// comes; the watch comes as that writer (and lets the reader go on to an empty file), so an
// open is seen however briefly the program holds it.
class PipeWatch
{
public:
    explicit PipeWatch(const QStringList &paths)
        : m_paths(paths)
        , m_opened(size_t(paths.size()))
    {
        for (const QString &path : m_paths)
            m_made = ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0 && m_made;
        m_thread = std::thread([this] {
            while (!m_stop.load()) {
                for (int i = 0; i < m_paths.size(); ++i) {
                    const int fd = ::open(QFile::encodeName(m_paths.at(i)).constData(), O_WRONLY | O_NONBLOCK);
                    if (fd >= 0) {
                        m_opened[size_t(i)].store(true);
                        ::close(fd);
                    }
                }
                ::usleep(2000);
            }
        });
    }
    ~PipeWatch()
    {
        m_stop.store(true);
        m_thread.join();
        for (const QString &path : m_paths)
            QFile::remove(path);
    }
    bool made() const { return m_made; }
    // The pipes some reader opened so far.
    QStringList opened() const
    {
        QStringList out;
        for (int i = 0; i < m_paths.size(); ++i) {
            if (m_opened[size_t(i)].load())
                out << QFileInfo(m_paths.at(i)).fileName();
        }
        return out;
    }

private:
    QStringList m_paths;
    std::vector<std::atomic<bool>> m_opened; // written by the watch thread
    std::atomic<bool> m_stop{false};
    bool m_made = true;
    std::thread m_thread;
};

int units(double seconds)
{
    return int(std::lround(seconds / 5));
}

} // namespace

class TestCrash : public QObject
{
    Q_OBJECT
    vltest::RefServer m_server;
    QString m_content;
    QString m_folder;
    QJsonObject m_course; // the course the server answers unless a test changes it
    QByteArray m_lessonBytes;

    // The moment (ms since the epoch) the lesson's file was first asked for after since.
    qint64 lessonRequested(qint64 since)
    {
        for (const QJsonValue v : m_server.requests()) {
            const QJsonObject r = v.toObject();
            if (r.value(QStringLiteral("time")).toVariant().toLongLong() >= since
                && r.value(QStringLiteral("path")).toString().endsWith(kLesson + QStringLiteral(".velt")))
                return r.value(QStringLiteral("time")).toVariant().toLongLong();
        }
        return -1;
    }
    bool refreshed(qint64 since)
    {
        for (const QJsonValue v : m_server.requests()) {
            const QJsonObject r = v.toObject();
            if (r.value(QStringLiteral("time")).toVariant().toLongLong() >= since && r.value(QStringLiteral("kind")).toInt() == 11)
                return true;
        }
        return false;
    }

    // The server answers course until the suite's own course is served again (serveOwnCourse).
    bool serveCourse(const QJsonObject &course)
    {
        return vltest::RefServer::writeCourse(m_content, QStringLiteral("crash"), course) && m_server.reload();
    }
    void serveOwnCourse()
    {
        vltest::RefServer::writeCourse(m_content, QStringLiteral("crash"), m_course,
                                       {{kLesson + QStringLiteral(".velt"), m_lessonBytes}});
        m_server.reload();
    }

    // What the screen showed, for a round that went wrong.
    void screenshot(const QString &name)
    {
        const QString path = QDir(vltest::scratchDir(QStringLiteral("shots"))).filePath(QStringLiteral("%1.png").arg(name));
        run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), path}, kStepTimeoutMs);
        qInfo("screen: %s", qPrintable(path));
    }

    // Starts the program, opens the course and plays its lesson from the start (streamed, so
    // the server's log says when it began). Returns that moment, or -1.
    qint64 startLesson(Program &program)
    {
        const qint64 started = tryStartLesson(program);
        if (started < 0)
            screenshot(QStringLiteral("no-lesson"));
        return started;
    }
    qint64 tryStartLesson(Program &program)
    {
        QFile::remove(m_folder + QLatin1Char('/') + kLesson + QStringLiteral(".velt"));
        const qint64 since = now() - 50;
        if (!program.start())
            return -1;
        QTest::qWait(300); // the list is laid out
        if (!program.click(kSideX, kCourseY) || !QTest::qWaitFor([&] { return refreshed(since); }, kStepTimeoutMs))
            return -1;
        QTest::qWait(500); // the course page is built
        if (!program.click(kSideX, kFirstItemY))
            return -1;
        qint64 started = -1;
        if (!QTest::qWaitFor([&] { return (started = lessonRequested(since)) >= 0; }, kStepTimeoutMs))
            return -1;
        return started;
    }

private slots:
    void initTestCase()
    {
        if (!vltest::RefServer::available())
            QSKIP("needs the test network namespace (run scripts/test.sh)");
        if (qEnvironmentVariableIsEmpty("PULSE_SERVER") || qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs the X server and the PulseAudio null sink of the test session (run scripts/test.sh)");
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QSKIP("needs xdotool (bash scripts/deps.sh installs it)");
        QVERIFY(QFileInfo(vltest::buildDir() + QStringLiteral("/veltorin")).isExecutable());

        const QString media = vltest::makeMedia({QStringLiteral("crash.mp4"), kLessonSeconds, QStringLiteral("160x90"), true, 10});
        QVERIFY(!media.isEmpty());
        QFile file(media);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        m_content = vltest::scratchDir(QStringLiteral("content"));
        const QJsonArray data{QJsonObject{{"type", "vid"}, {"_id", kLesson}, {"name", "lesson"}, {"stat", 1},
                                          {"time", kLessonSeconds * 1000}, {"size", QJsonArray{bytes.size(), 0}}},
                              QJsonObject{{"type", "txt"}, {"name", "after"}, {"stat", 1}, {"text", "t"}}};
        const QJsonObject course{{"lid", QString::fromLatin1(kLid.toHex())}, {"cid", QString::fromLatin1(kCid.toHex())},
                                 {"access", kAccess}, {"stamp", 5}, {"info", QJsonObject{{"name", "crash"}}}, {"data", data}};
        QVERIFY(vltest::RefServer::writeCourse(m_content, QStringLiteral("crash"), course, {{kLesson + QStringLiteral(".velt"), bytes}}));
        m_course = course;
        m_lessonBytes = bytes;
        QVERIFY2(m_server.start(m_content), qPrintable(m_server.errorString()));
    }

    // A library of the one course, added the program's own way; then the test lets go of the
    // database, which the program uses alone from here on.
    void init()
    {
        vltest::closeDatabase();
        vltest::wipeDataFolder();
        QCOMPARE(openDatabase(), int(DbOk));
        m_folder = vltest::scratchDir(QStringLiteral("course"));
        QCOMPARE(int(addCourse(QString::fromLatin1(kLid.toHex() + ':' + kCid.toHex()), m_folder)), int(AddCourseOk));
        QSqlQuery save;
        save.prepare(QStringLiteral("REPLACE INTO configs (key, val) VALUES ('psave', ?)"));
        save.addBindValue(QString::number(kSaveMs));
        QVERIFY(save.exec());
        vltest::closeDatabase();
        QVERIFY(m_server.reset());
    }

    // SIGTERM (logout, shutdown) and SIGHUP (the terminal went away) while a lesson plays:
    // the program runs the steps of its close button, so the position is stored and the
    // watch record reaches the server before it exits.
    void quitSignalsRunTheCloseSteps_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }
    void quitSignalsRunTheCloseSteps()
    {
        QFETCH(int, signalNumber);
        Program program;
        const qint64 started = startLesson(program);
        QVERIFY(started > 0);

        // Commits of the program while it plays, seen from another connection.
        Inspect watch(QStringLiteral("watch"));
        QVERIFY(watch.open());
        qint64 version = watch.dataVersion();
        int commits = 0;
        const qint64 playedUntil = started + 10000;
        while (now() < playedUntil) {
            QTest::qWait(50);
            const qint64 v = watch.dataVersion();
            commits += v != version ? 1 : 0;
            version = v;
        }
        qInfo("while playing: %d commits in %.1f s, %.1f a minute (one save every %d ms)", commits,
              (playedUntil - started) / 1000.0, commits * 60000.0 / (playedUntil - started), kSaveMs);
        const qint64 signalled = now();
        program.signal(signalNumber);
        QVERIFY(program.waitForEnd(10000));
        QVERIFY(program.endedCleanly());
        const double elapsed = (signalled - started) / 1000.0;

        Inspect db;
        QVERIFY(db.open());
        QCOMPARE(db.integrity(), QStringLiteral("ok"));
        const int position = db.position();
        QVERIFY2(position >= elapsed - kStartSlackSeconds && position <= elapsed + 1,
                 qPrintable(QStringLiteral("stored %1 s after %2 s of playing").arg(position).arg(elapsed)));
        QVERIFY(db.uploads().isEmpty()); // delivered before the program ended
        const QJsonArray received = m_server.uploads();
        QCOMPARE(received.size(), 1);
        QCOMPARE(received.first().toObject().value(QStringLiteral("lesson")).toString(), kLesson);
        QCOMPARE(received.first().toObject().value(QStringLiteral("segments")).toArray(),
                 QJsonArray({QJsonArray{0, units(position)}}));
    }

    // kill -9 at random moments while the lesson plays: the stored position is at most one
    // save interval behind (kSaveMs here), the file passes its integrity check, and every stretch heard
    // reaches the server exactly once, sent by the next start.
    void killedWhilePlaying()
    {
        const quint32 seed = qEnvironmentVariableIsSet("VELTORIN_TEST_SEED") ? quint32(qEnvironmentVariableIntValue("VELTORIN_TEST_SEED"))
                                                                              : quint32(now());
        qInfo("seed %u (VELTORIN_TEST_SEED repeats a run)", seed);
        QRandomGenerator random(seed);
        const double interval = kSaveMs / 1000.0;
        QList<QByteArray> expected; // records left by the kills, in order
        int commits = 0;
        qint64 played = 0; // ms
        QElapsedTimer clock;
        clock.start();
        for (int round = 0; round < kRounds; ++round) {
            {
                Inspect db;
                db.clearPosition(); // each round starts from the lesson's beginning
            }
            Program program;
            const qint64 started = startLesson(program);
            QVERIFY2(started > 0, qPrintable(QStringLiteral("round %1 did not start its lesson").arg(round)));
            const int wait = kKillFromMs + int(random.bounded(kKillToMs - kKillFromMs));
            {
                // The program's commits while it plays, seen from another connection.
                Inspect watch(QStringLiteral("watch"));
                qint64 version = watch.dataVersion();
                while (now() < started + wait) {
                    QTest::qWait(50);
                    const qint64 v = watch.dataVersion();
                    commits += v != version ? 1 : 0;
                    version = v;
                }
            }
            played += now() - started;
            const qint64 killed = now();
            program.signal(SIGKILL);
            QVERIFY(program.waitForEnd(10000));
            const double elapsed = (killed - started) / 1000.0;

            Inspect db;
            QVERIFY(db.open());
            QCOMPARE(db.integrity(), QStringLiteral("ok"));
            const int position = qMax(0, db.position());
            const QList<QByteArray> rows = db.uploads();
            qInfo("round %d: killed after %.1f s of playing, position %d s stored, %d record(s) waiting", round, elapsed,
                  position, int(rows.size()));
            QVERIFY2(position <= elapsed + 1 && position >= elapsed - interval - kStartSlackSeconds,
                     qPrintable(QStringLiteral("round %1: %2 s stored after %3 s").arg(round).arg(position).arg(elapsed)));
            // What was heard is saved with the position, in the same transaction.
            const QList<QPair<int, int>> heard = db.heard();
            if (position > 1) {
                QCOMPARE(heard.size(), 1);
                QVERIFY(heard.first().first <= 1);
                QCOMPARE(heard.first().second, position);
            }
            // The earlier round's record went out at this start; at most this round's waits.
            QVERIFY(rows.size() <= 1);
            if (position > 5) {
                QCOMPARE(rows.size(), 1);
                // Saved with the position, in the same transaction.
                QCOMPARE(rows.first(), QByteArray(QByteArray("\x64\x01", 2) + kLid + QByteArray::fromHex(kLesson.toLatin1())
                                                  + QByteArray::fromHex("0000") + QByteArray(1, char(0))
                                                  + QByteArray(1, char(units(position)))));
            } else {
                QVERIFY(rows.isEmpty()); // five seconds or less are no stretch
            }
            expected += rows;
        }
        qInfo("%d rounds in %lld s; while playing %d commits in %.1f s, %.1f a minute (one save every %d ms)", kRounds,
              clock.elapsed() / 1000, commits, played / 1000.0, commits * 60000.0 / qMax<qint64>(1, played), kSaveMs);

        // The last start sends what the last kill left, then quits cleanly.
        Program last;
        QVERIFY(last.start());
        QTRY_COMPARE_WITH_TIMEOUT(m_server.uploads().size(), expected.size(), kStepTimeoutMs);
        QTest::qWait(500);
        last.signal(SIGTERM);
        QVERIFY(last.waitForEnd(10000));
        QList<QByteArray> received;
        for (const QJsonValue v : m_server.uploads())
            received << QByteArray::fromHex(v.toObject().value(QStringLiteral("body")).toString().toLatin1());
        QCOMPARE(received, expected); // each once, none twice, none lost
        Inspect db;
        QVERIFY(db.uploads().isEmpty());
    }

    // A quit signal while an exam attempt runs (a logout, a shutdown, Ctrl+C) ends the attempt
    // as "End Exam" does, then the program: the result is scored, listed as passed and sent.
    void quitSignalsEndAnExamAttempt_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGHUP") << int(SIGHUP);
        QTest::newRow("SIGINT") << int(SIGINT);
    }
    void quitSignalsEndAnExamAttempt()
    {
        QFETCH(int, signalNumber);
        QJsonObject course = m_course;
        // Online, so the attempt begins once the server's permission is in the log; mark 0,
        // so the attempt passes with nothing chosen.
        course.insert(QStringLiteral("data"), QJsonArray{QJsonObject{
            {"type", "exm"}, {"_id", kExam}, {"name", "exam"}, {"stat", 1},
            {"exam", QJsonObject{{"mark", 0}, {"online", 1}}},
            {"items", QJsonArray{QJsonObject{{"_id", QString(kExam.left(20) + QStringLiteral("0001"))}, {"desc", "q"}, {"opts", QJsonArray{"a", "b"}}}}}}});
        QVERIFY(serveCourse(course));
        auto restore = qScopeGuard([this] { serveOwnCourse(); });
        auto permitted = [this] {
            for (const QJsonValue v : m_server.requests()) {
                if (v.toObject().value(QStringLiteral("kind")).toInt() == 50)
                    return true;
            }
            return false;
        };

        Program program;
        const qint64 since = now() - 50;
        QVERIFY(program.start());
        QTest::qWait(300); // the list is laid out
        QVERIFY(program.click(kSideX, kCourseY));
        QTRY_VERIFY_WITH_TIMEOUT(refreshed(since), kStepTimeoutMs);
        QTest::qWait(500); // the course page is built
        QVERIFY(program.click(kSideX, kFirstItemY));
        QTest::qWait(500);
        // The page's head sits lower while the header bar shows over it: the second click
        // finds the button there (or lands on the question once the attempt runs).
        QVERIFY(program.click(kStartExamX, kStartExamY));
        QTest::qWait(300);
        QVERIFY(program.click(kStartExamX, kStartExamLowY));
        if (!QTest::qWaitFor(permitted, kStepTimeoutMs))
            screenshot(QStringLiteral("no-attempt"));
        QVERIFY(permitted());
        QTest::qWait(500); // the attempt runs
        program.signal(signalNumber);
        const bool ended = program.waitForEnd(10000);
        if (!ended)
            screenshot(QStringLiteral("exam-refused-quit"));
        QVERIFY(ended);
        QVERIFY(program.endedCleanly());

        const QJsonArray received = m_server.uploads();
        QCOMPARE(received.size(), 1);
        QCOMPARE(received.first().toObject().value(QStringLiteral("kind")).toInt(), 101);
        QCOMPARE(received.first().toObject().value(QStringLiteral("exam")).toString(), kExam);
        QCOMPARE(received.first().toObject().value(QStringLiteral("passed")).toBool(), true);
        Inspect db;
        QVERIFY(db.open());
        QVERIFY(db.uploads().isEmpty()); // delivered before the program ended
        QSqlQuery passed = db.query(QStringLiteral("SELECT val FROM configs WHERE key LIKE 'exams.%'"));
        QVERIFY(passed.next());
        QVERIFY(passed.value(0).toString().contains(kExam));
    }

    // A course server answering what no course should hold: the program opens the course, its
    // first item and, at the next start, the course list, stays up through all of it, reads
    // none of the files (here pipes) the documents name, and quits cleanly on SIGTERM.
    void hostileCourseDocuments_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("answer over the size limit") << 0;
        QTest::newRow("texts naming local files") << 1;
    }
    void hostileCourseDocuments()
    {
        QFETCH(int, kind);
        const QString folder = vltest::scratchDir(QStringLiteral("pipes"));
        const QStringList names{"course-desc-img", "course-desc-bg", "course-name", "section-name", "section-desc-table",
                                "item-name", "item-desc-file", "text-import", "text-img", "text-bg", "text-link"};
        QStringList paths;
        for (const QString &name : names)
            paths << QDir(folder).filePath(name);
        PipeWatch watch(paths);
        QVERIFY(watch.made());
        auto pipe = [&](const QString &name) { return QDir(folder).filePath(name); };
        auto img = [&](const QString &name) { return QStringLiteral("<img src='%1'>").arg(pipe(name)); };

        QJsonObject course = m_course;
        if (kind == 0) {
            // Past the refresh limit by half a mebibyte, with its length announced.
            QJsonObject info = course.value(QStringLiteral("info")).toObject();
            info.insert(QStringLiteral("desc"), QString(8 * 1024 * 1024 + 512 * 1024, QLatin1Char('x')));
            course.insert(QStringLiteral("info"), info);
        } else {
            course.insert(QStringLiteral("info"), QJsonObject{
                {"name", img("course-name")},
                {"desc", QString(img("course-desc-img") + QStringLiteral("<div style=\"background-image: url(%1)\">d</div>").arg(pipe("course-desc-bg")))}});
            const QString body = QStringLiteral("<style>@import url(%1);</style><p>text</p>%2"
                                                "<table style=\"background-image: url('%3')\"><tr><td>c</td></tr></table>"
                                                "<img src='file://%4'>")
                                     .arg(pipe("text-import"), img("text-img"), pipe("text-bg"), pipe("text-link"));
            course.insert(QStringLiteral("data"), QJsonArray{
                QJsonObject{{"type", "txt"}, {"_id", "c4a50000000000000000b001"}, {"name", img("item-name")}, {"stat", 1},
                            {"desc", QStringLiteral("<a href='x'>%1</a>").arg(QStringLiteral("<img src='file://%1'>").arg(pipe("item-desc-file")))},
                            {"text", body}},
                QJsonObject{{"type", "seg"}, {"name", img("section-name")}, {"stat", 1},
                            {"desc", QStringLiteral("<table background='%1'><tr><td>s</td></tr></table>").arg(pipe("section-desc-table"))}},
                m_course.value(QStringLiteral("data")).toArray().first()});
        }
        QVERIFY(serveCourse(course));
        auto restore = qScopeGuard([this] { serveOwnCourse(); });

        {
            Program program;
            const qint64 since = now() - 50;
            QVERIFY(program.start());
            QTest::qWait(300); // the list is laid out
            QVERIFY(program.click(kSideX, kCourseY));
            QTRY_VERIFY_WITH_TIMEOUT(refreshed(since), kStepTimeoutMs);
            QTest::qWait(1000); // the answer is handled and the page built
            QVERIFY2(program.running(), "the program ended on the course answer");
            QVERIFY(program.click(kSideX, kFirstItemY));
            QTest::qWait(1000);
            program.signal(SIGTERM);
            QVERIFY(program.waitForEnd(10000));
            QVERIFY(program.endedCleanly());
        }
        {
            Program again; // the course list shows what the refresh stored
            QVERIFY(again.start());
            QTest::qWait(1000);
            again.signal(SIGTERM);
            QVERIFY(again.waitForEnd(10000));
            QVERIFY(again.endedCleanly());
        }
        QVERIFY2(watch.opened().isEmpty(), qPrintable(QStringLiteral("opened: ") + watch.opened().join(QStringLiteral(", "))));
    }
};

VL_TEST_MAIN(TestCrash)
#include "tst_crash.moc"
