#include "core/database.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QVariant>

namespace {

const char *const kSchema[] = {
    "CREATE TABLE courses (lid BLOB, cid BLOB, data BLOB, info TEXT, path TEXT, sync INTEGER, star INTEGER, last INTEGER, PRIMARY KEY (lid, cid))",
    "CREATE TABLE downloads (id INTEGER PRIMARY KEY AUTOINCREMENT, lid BLOB, cid BLOB, mid BLOB, low INTEGER, size INTEGER, name TEXT)",
    "CREATE UNIQUE INDEX uniq ON downloads (lid, cid, mid, low)",
    "CREATE TABLE uploads (id INTEGER PRIMARY KEY AUTOINCREMENT, body BLOB)",
    "CREATE TABLE metas (id BLOB, key INTEGER, num INTEGER, buf BLOB, PRIMARY KEY (id, key))",
    "CREATE TABLE configs (key TEXT PRIMARY KEY, val BLOB)",
    "INSERT INTO configs (key, val) VALUES ('ver', '1')",
};

// The schema version this program writes and understands.
constexpr int kSchemaVersion = 1;

// How the file survives a crash or a power cut. Write-ahead logging keeps the database whole
// whatever moment the process dies at (a commit is one append to vl5.db-wal, replayed or
// dropped on the next open), and lets a commit cost one sync of that log instead of two of
// the database and its rollback journal. synchronous=FULL syncs the log at every commit, so
// a committed row (a resume position, a record waiting in the outbox, an exam result) is on
// the disk before the program goes on; NORMAL would keep the file whole too but could lose
// the last commits to a power cut. Commits are rare (a playing lesson saves one every few
// seconds), so the sync costs nothing anyone notices.
const char *const kJournalMode = "PRAGMA journal_mode=WAL";
const char *const kSyncLevel = "PRAGMA synchronous=FULL";

// Brings the courses of the previous generation's database across, once. Their
// documents are left empty so each is refreshed from the server when first opened.
void migrateOldDatabase(const QDir &folder)
{
    const QString oldPath = folder.filePath(QStringLiteral("vl.db"));
    if (!QFile::exists(oldPath))
        return;
    bool opened = false;
    {
        QSqlDatabase old = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("vl4"));
        old.setDatabaseName(oldPath);
        opened = old.open();
        if (opened) {
            QSqlQuery rows(old);
            rows.exec(QStringLiteral("SELECT * FROM courses"));
            const QSqlRecord rec = rows.record();
            const int lid = rec.indexOf(QStringLiteral("lid")), cid = rec.indexOf(QStringLiteral("cid"));
            const int info = rec.indexOf(QStringLiteral("info")), path = rec.indexOf(QStringLiteral("path"));
            QSqlQuery insert;
            insert.prepare(QStringLiteral("INSERT INTO courses (lid, cid, info, path) VALUES (?, ?, ?, ?)"));
            while (rows.next()) {
                insert.addBindValue(rows.value(lid).toByteArray());
                insert.addBindValue(rows.value(cid).toByteArray());
                insert.addBindValue(rows.value(info).toString());
                insert.addBindValue(rows.value(path).toString());
                insert.exec();
            }
            rows.finish();
            old.close();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("vl4"));
    if (!opened)
        return;
    QFile::rename(oldPath, folder.filePath(QStringLiteral("vl4.db")));
}

} // namespace

QString databaseFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
}

QString databasePath()
{
    return QDir(databaseFolder()).filePath(QStringLiteral("vl5.db"));
}

void createSchema()
{
    for (const char *statement : kSchema)
        QSqlQuery().exec(QString::fromLatin1(statement));
}

int openDatabase()
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    const QDir folder(databaseFolder());
    QDir().mkpath(folder.path());
    db.setDatabaseName(folder.filePath(QStringLiteral("vl5.db")));
    if (!db.open())
        return DbCannotOpen;

    QSqlQuery ver;
    int version = 0;
    if (ver.exec(QStringLiteral("SELECT val FROM configs WHERE key='ver'")) && ver.next())
        version = ver.value(0).toString().toInt();
    else if (ver.lastError().isValid() && !ver.lastError().text().contains(QLatin1String("no such table"))) {
        // Not a database at all (or unreadable): refuse it and leave the file exactly as it is.
        db.close();
        return DbCannotOpen;
    }
    ver.finish();

    if (version != 0 && version != kSchemaVersion)
        return DbNewer; // before any pragma: a newer program's file stays exactly as it was
    QSqlQuery().exec(QString::fromLatin1(kJournalMode));
    QSqlQuery().exec(QString::fromLatin1(kSyncLevel));
    if (version == 0)
        createSchema();
    migrateOldDatabase(folder);
    return DbOk;
}

bool removeDatabase()
{
    {
        QSqlDatabase db = QSqlDatabase::database(QSqlDatabase::defaultConnection, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(QSqlDatabase::defaultConnection);
    // The write-ahead log and its index go too: a log left behind would be replayed into
    // the next, new database.
    QFile::remove(databasePath() + QStringLiteral("-wal"));
    QFile::remove(databasePath() + QStringLiteral("-shm"));
    return QFile::remove(databasePath());
}

QString readConfigValue(const QString &key)
{
    QSqlDatabase db = QSqlDatabase::database(QSqlDatabase::defaultConnection, false);
    if (!db.isOpen())
        return QString();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT val FROM configs WHERE key=?"));
    q.addBindValue(key);
    if (q.exec() && q.next())
        return q.value(0).toString();
    return QString();
}
