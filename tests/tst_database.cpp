/*
 * Exercises the program's database layer against real SQLite files: creation, refusal, migration,
 * uniqueness, deletion and recovery from the write-ahead log. Each test starts with the database
 * closed and the data folder wiped, puts files there if it needs them, calls openDatabase(), then
 * checks the returned code, the rows and the files on disk. Queries built without a connection run
 * on Qt's default connection, which is usable only between openDatabase() and closeDatabase(). The
 * helpers open named connections of their own, so they can prepare or inspect a file without
 * replacing the default one.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

#include "core/database.h"
#include "tests/support/testenv.h"

namespace {

// Gives the CREATE text of each table and index in rowid order, which for a fresh file is the
// order of creation. SQLite keeps no text for the indexes it makes itself for a primary key, so
// the NULL filter drops those.
QStringList schemaStatements(const QString &path)
{
    QStringList out;
    {
        // The block ends the lives of db and q before removeDatabase() below; Qt requires that no
        // connection object or query is still using a connection when it is removed.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("inspect"));
        db.setDatabaseName(path);
        db.open();
        QSqlQuery q(QStringLiteral("SELECT sql FROM sqlite_master WHERE sql IS NOT NULL ORDER BY rowid"), db);
        while (q.next())
            out << q.value(0).toString();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("inspect"));
    return out;
}

// Runs the statements in order on a connection of its own and closes it again, so the file is
// released before the program opens it. SQLite creates a missing file but not a missing folder, so
// callers make the folder first.
void runOn(const QString &path, const QStringList &statements, const QString &connection = QStringLiteral("prep"))
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(path);
        QVERIFY(db.open());
        for (const QString &s : statements)
            QVERIFY2(QSqlQuery(db).exec(s), qPrintable(s));
    }
    QSqlDatabase::removeDatabase(connection);
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

} // namespace

class TestDatabase : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this before every test function and again before each data row. Closing comes
    // first so that no open connection still holds the files being wiped.
    void init()
    {
        vltest::closeDatabase();
        vltest::wipeDataFolder();
    }

    void firstStartCreatesSchema()
    {
        // The folder itself is missing here, so openDatabase() has to create it as well as the
        // file.
        QVERIFY(!QDir(databaseFolder()).exists());
        QCOMPARE(openDatabase(), int(DbOk));
        QVERIFY(QFile::exists(databasePath()));
        QVERIFY(databasePath().endsWith(QLatin1String("/Veltorin/vl5.db")));
        // The comparison is on exact text and order, so even a changed space in a column list
        // fails it. SQLite adds sqlite_sequence by itself with the first AUTOINCREMENT table,
        // which is why it follows downloads and is not repeated for uploads.
        const QStringList schema = schemaStatements(databasePath());
        QCOMPARE(schema, QStringList({
            "CREATE TABLE courses (lid BLOB, cid BLOB, data BLOB, info TEXT, path TEXT, sync INTEGER, star INTEGER, last INTEGER, PRIMARY KEY (lid, cid))",
            "CREATE TABLE downloads (id INTEGER PRIMARY KEY AUTOINCREMENT, lid BLOB, cid BLOB, mid BLOB, low INTEGER, size INTEGER, name TEXT)",
            "CREATE TABLE sqlite_sequence(name,seq)",
            "CREATE UNIQUE INDEX uniq ON downloads (lid, cid, mid, low)",
            "CREATE TABLE uploads (id INTEGER PRIMARY KEY AUTOINCREMENT, body BLOB)",
            "CREATE TABLE metas (id BLOB, key INTEGER, num INTEGER, buf BLOB, PRIMARY KEY (id, key))",
            "CREATE TABLE configs (key TEXT PRIMARY KEY, val BLOB)",
        }));
        QCOMPARE(readConfigValue(QStringLiteral("ver")), QStringLiteral("1"));

        // A second start finds version 1 and changes nothing.
        vltest::closeDatabase();
        QCOMPARE(openDatabase(), int(DbOk));
        // The version row is the only one a fresh database holds; a second start that wrote
        // another row would make this 2.
        QSqlQuery rows(QStringLiteral("SELECT COUNT(*) FROM configs"));
        QVERIFY(rows.next());
        QCOMPARE(rows.value(0).toInt(), 1);
    }

    // Databases the program must refuse are left byte for byte as they were.
    void refusedFilesStayUntouched_data()
    {
        // A row fills either content or statements: with statements the file is built through SQL,
        // otherwise content is written as raw bytes.
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("statements");
        QTest::addColumn<int>("expected");
        QTest::newRow("newer version") << QByteArray() << QStringList({"CREATE TABLE configs (key TEXT PRIMARY KEY, val BLOB)",
                                                                        "INSERT INTO configs (key, val) VALUES ('ver', '2')"})
                                       << int(DbNewer);
        QTest::newRow("not sqlite") << QByteArray("this is a text file, not a database\n").repeated(200) << QStringList()
                                    << int(DbCannotOpen);
        // The explicit length 16 keeps the terminating zero, which belongs to SQLite's signature
        // after its 15 characters. With the 84 bytes of 0xff this fills the 100-byte header, so
        // the file passes for SQLite by its signature while the other header fields are nonsense.
        QByteArray truncatedHeader("SQLite format 3\0", 16);
        truncatedHeader += QByteArray(84, '\xff') + QByteArray(4000, 'x');
        QTest::newRow("corrupt header") << truncatedHeader << QStringList() << int(DbCannotOpen);
    }
    void refusedFilesStayUntouched()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, statements);
        QFETCH(int, expected);
        QDir().mkpath(databaseFolder());
        if (!statements.isEmpty()) {
            runOn(databasePath(), statements);
        } else {
            QFile f(databasePath());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        // Taken after the preparing connection or file is closed and before the program opens it,
        // so any difference later comes from openDatabase() or closeDatabase().
        const QByteArray before = fileBytes(databasePath());
        QCOMPARE(openDatabase(), expected);
        vltest::closeDatabase();
        QCOMPARE(fileBytes(databasePath()), before);
        // Also shows that no journal, log or shared-memory file was left beside the database.
        QCOMPARE(QDir(databaseFolder()).entryList(QDir::Files), QStringList({"vl5.db"}));
    }

    // A database with some tables but no 'ver' row is accepted: it gets version 1 and the tables
    // it lacks, and its existing settings stay.
    void tablesWithoutVersionRowGetOne()
    {
        QDir().mkpath(databaseFolder());
        runOn(databasePath(), {"CREATE TABLE configs (key TEXT PRIMARY KEY, val BLOB)",
                               "CREATE TABLE courses (lid BLOB, cid BLOB, data BLOB, info TEXT, path TEXT, sync INTEGER, star INTEGER, last INTEGER, PRIMARY KEY (lid, cid))",
                               "INSERT INTO configs (key, val) VALUES ('pcache', '7')"});
        QCOMPARE(openDatabase(), int(DbOk));
        QCOMPARE(readConfigValue(QStringLiteral("ver")), QStringLiteral("1"));
        QCOMPARE(readConfigValue(QStringLiteral("pcache")), QStringLiteral("7"));
        // The statement can only succeed if opening created uploads, since the setup above did
        // not.
        QVERIFY(QSqlQuery().exec(QStringLiteral("SELECT * FROM uploads")));
    }

    // The rows of vl.db go into the new database and the old file ends up as vl4.db. With vl.db
    // gone, the next start has nothing left to migrate.
    void migratesOldDatabaseOnce()
    {
        QDir().mkpath(databaseFolder());
        const QString old = QDir(databaseFolder()).filePath(QStringLiteral("vl.db"));
        runOn(old, {"CREATE TABLE courses (lid BLOB, cid BLOB, data BLOB, info TEXT, path TEXT, sync INTEGER, star INTEGER, last INTEGER)",
                    "INSERT INTO courses VALUES (x'0102', x'0a0b', 'old data', '{\"name\":\"A\"}', '/c/a', 5, 1, 99)",
                    "INSERT INTO courses VALUES (x'0304', x'0c0d', 'old data', '{\"name\":\"B\"}', '/c/b', 6, 0, 98)"});
        QCOMPARE(openDatabase(), int(DbOk));
        QVERIFY(!QFile::exists(old));
        QVERIFY(QFile::exists(QDir(databaseFolder()).filePath(QStringLiteral("vl4.db"))));

        // Sorting by path fixes the order of the two rows, so /c/a is checked first and /c/b
        // second.
        QSqlQuery q(QStringLiteral("SELECT lid, cid, info, path, data, sync, last FROM courses ORDER BY path"));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toByteArray(), QByteArray::fromHex("0102"));
        QCOMPARE(q.value(1).toByteArray(), QByteArray::fromHex("0a0b"));
        QCOMPARE(q.value(2).toString(), QStringLiteral("{\"name\":\"A\"}"));
        QCOMPARE(q.value(3).toString(), QStringLiteral("/c/a"));
        // The old values 'old data', 5 and 99 are not carried over: data, sync and last arrive as
        // NULL, while the ids, info and path are kept.
        QVERIFY(q.value(4).isNull());
        QVERIFY(q.value(5).isNull());
        QVERIFY(q.value(6).isNull());
        QVERIFY(q.next());
        QCOMPARE(q.value(3).toString(), QStringLiteral("/c/b"));
        QVERIFY(!q.next());
    }

    // When vl4.db is already there the move fails, the old file stays, and the next start's
    // inserts fail on the primary key: nothing is duplicated.
    void repeatedMigrationDuplicatesNothing()
    {
        QDir().mkpath(databaseFolder());
        const QDir folder(databaseFolder());
        const QStringList rows = {"CREATE TABLE courses (lid BLOB, cid BLOB, data BLOB, info TEXT, path TEXT, sync INTEGER, star INTEGER, last INTEGER)",
                                  "INSERT INTO courses VALUES (x'01', x'02', NULL, '{}', '/c', 0, 0, 0)"};
        runOn(folder.filePath(QStringLiteral("vl.db")), rows);
        // Takes the name the old file would be moved to; a Qt rename does not overwrite an
        // existing file.
        QFile::copy(folder.filePath(QStringLiteral("vl.db")), folder.filePath(QStringLiteral("vl4.db")));
        QCOMPARE(openDatabase(), int(DbOk));
        vltest::closeDatabase();
        // Proves that the second start meets the old file again; without this, a count of 1 could
        // simply mean there was nothing to migrate.
        QVERIFY(QFile::exists(folder.filePath(QStringLiteral("vl.db"))));
        QCOMPARE(openDatabase(), int(DbOk));
        QSqlQuery q(QStringLiteral("SELECT COUNT(*) FROM courses"));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 1);
    }

    // The unique index covers lid, cid, mid and low together. The same lesson therefore fits
    // twice, once with low 0 and once with low 1, but a repeat of either is refused.
    void downloadsAreUniquePerVariant()
    {
        QCOMPARE(openDatabase(), int(DbOk));
        const auto insert = [](int low) {
            QSqlQuery q;
            q.prepare(QStringLiteral("INSERT INTO downloads (lid, cid, mid, low, size, name) VALUES (?, ?, ?, ?, ?, ?)"));
            q.addBindValue(QByteArray("L"));
            q.addBindValue(QByteArray("C"));
            q.addBindValue(QByteArray::fromHex("00112233445566778899aabb"));
            q.addBindValue(low);
            // 5 << 32 is 21474836480, a size that does not fit in 32 bits.
            q.addBindValue(qint64(5) << 32);
            q.addBindValue(QStringLiteral("Lesson"));
            return q.exec();
        };
        QVERIFY(insert(0));
        QVERIFY(!insert(0));
        QVERIFY(insert(1));
    }

    void removeDeletesTheFile()
    {
        QCOMPARE(openDatabase(), int(DbOk));
        QVERIFY(removeDatabase());
        QVERIFY(!QFile::exists(databasePath()));
        // The write-ahead log goes with it, or the next database would replay it.
        QVERIFY(!QFile::exists(databasePath() + QStringLiteral("-wal")));
        QVERIFY(!QFile::exists(databasePath() + QStringLiteral("-shm")));
    }

    // Write-ahead logging with a sync at every commit: a committed row is in the log on the
    // disk before the program goes on, and the file opens whole whatever moment the process
    // died at. Shown here by copying the files as a crash leaves them (the commit only in the
    // log, never checkpointed into the database) and opening the copy.
    void commitsSurviveAProcessThatDiesAtOnce()
    {
        QCOMPARE(openDatabase(), int(DbOk));
        QSqlQuery mode(QStringLiteral("PRAGMA journal_mode"));
        QVERIFY(mode.next());
        QCOMPARE(mode.value(0).toString(), QStringLiteral("wal"));
        // Unlike the journal mode, this setting belongs to the connection and is not stored in the
        // file, so it has to be read on the program's own connection.
        QSqlQuery sync(QStringLiteral("PRAGMA synchronous"));
        QVERIFY(sync.next());
        QCOMPARE(sync.value(0).toInt(), 2); // FULL
        // A statement still open would hold the commit back until it ends.
        mode.finish();
        sync.finish();
        // No automatic checkpoint: the row below stays in the log only.
        QVERIFY(QSqlQuery().exec(QStringLiteral("PRAGMA wal_autocheckpoint=0")));
        QVERIFY(QSqlQuery().exec(QStringLiteral("REPLACE INTO metas (id, key, num) VALUES (x'0102', 0, 77)")));
        // A log with content shows that the commit went there.
        QVERIFY(QFileInfo(databasePath() + QStringLiteral("-wal")).size() > 0);

        const QString crashed = vltest::scratchDir(QStringLiteral("crashed"));
        // The -shm file is left out on purpose: it is only an index of the log, and SQLite
        // rebuilds it when the copy is opened.
        for (const QString &suffix : {QString(), QStringLiteral("-wal")}) {
            // QFile::copy() refuses to overwrite, so leftovers of an earlier run must go first.
            QFile::remove(crashed + QStringLiteral("/vl5.db") + suffix);
            QVERIFY(QFile::copy(databasePath() + suffix, crashed + QStringLiteral("/vl5.db") + suffix));
        }
        // Must come after the copying: when the last connection closes, SQLite moves the log into
        // the database and deletes it, and there would be no crash state left to copy.
        vltest::closeDatabase();
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("crashed"));
            db.setDatabaseName(crashed + QStringLiteral("/vl5.db"));
            QVERIFY(db.open());
            QSqlQuery check(QStringLiteral("PRAGMA integrity_check"), db);
            QVERIFY(check.next());
            QCOMPARE(check.value(0).toString(), QStringLiteral("ok"));
            // At the time of the copy the value 77 was only in the log, so finding it here means
            // the log was replayed.
            QSqlQuery row(QStringLiteral("SELECT num FROM metas WHERE id = x'0102'"), db);
            QVERIFY(row.next());
            QCOMPARE(row.value(0).toInt(), 77);
        }
        QSqlDatabase::removeDatabase(QStringLiteral("crashed"));

        // The mode is kept in the file; a second start finds it so.
        QCOMPARE(openDatabase(), int(DbOk));
        QSqlQuery again(QStringLiteral("PRAGMA journal_mode"));
        QVERIFY(again.next());
        QCOMPARE(again.value(0).toString(), QStringLiteral("wal"));
    }
};

// The .moc include after this is needed because the Q_OBJECT class is defined in a .cpp file.
VL_TEST_MAIN(TestDatabase)
#include "tst_database.moc"
