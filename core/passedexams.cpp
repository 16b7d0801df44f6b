/*
 * Keeps each course's passed exams as one configs row that is read and written whole. Adding an id
 * reads the list through the same reader callers use, extends it and replaces the row, so every
 * function here must build its key with passedExamsKey.
 */
#include "core/passedexams.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlQuery>
#include <QVariant>

QString passedExamsKey(const QByteArray &lid, const QByteArray &cid)
{
    // Hex never contains a dot, so the separator is unambiguous: lid bytes 0a 1b with cid byte 2c
    // give "exams.0a1b.2c".
    return QStringLiteral("exams.") + QString::fromLatin1(lid.toHex()) + QLatin1Char('.')
           + QString::fromLatin1(cid.toHex());
}

QStringList readPassedExams(const QByteArray &lid, const QByteArray &cid)
{
    QSqlQuery q;
    q.prepare(QStringLiteral("SELECT val FROM configs WHERE key=?"));
    q.addBindValue(passedExamsKey(lid, cid));
    QStringList ids;
    if (!q.exec() || !q.next())
        return ids;
    const QJsonArray list = QJsonDocument::fromJson(q.value(0).toString().toUtf8()).array();
    for (const QJsonValue &id : list) {
        if (id.isString())
            ids.append(id.toString());
    }
    return ids;
}

bool appendPassedExam(const QByteArray &lid, const QByteArray &cid, const QString &examId)
{
    QStringList ids = readPassedExams(lid, cid);
    // Lowercased before the lookup because contains() is case-sensitive: "AB" after "ab" counts as
    // listed and writes nothing.
    const QString id = examId.toLower();
    if (ids.contains(id))
        return true;
    ids.append(id);
    QSqlQuery q;
    q.prepare(QStringLiteral("REPLACE INTO configs (key, val) VALUES (?, ?)"));
    q.addBindValue(passedExamsKey(lid, cid));
    q.addBindValue(QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(ids)).toJson(QJsonDocument::Compact)));
    return q.exec();
}

bool dropPassedExams(const QByteArray &lid, const QByteArray &cid)
{
    QSqlQuery q;
    q.prepare(QStringLiteral("DELETE FROM configs WHERE key=?"));
    q.addBindValue(passedExamsKey(lid, cid));
    // True also when the course had no list, since deleting no rows is no error.
    return q.exec();
}
