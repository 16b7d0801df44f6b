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

    if (version == 0) {
        createSchema();
    } else if (version != kSchemaVersion) {
        return DbNewer;
    }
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
