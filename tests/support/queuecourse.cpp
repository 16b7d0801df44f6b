/*
 * Builds a course of made-up lessons whose ids and bytes follow from the tag and the lesson's
 * index, so a test can work out what should be on disk. Lessons are added first; the same list
 * then feeds the server's course files, the rows in the courses table and the expected paths and
 * bytes. The row writers use Qt's default database connection, which must be open by then.
 */
#include "tests/support/queuecourse.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QVariant>

#include "core/course.h"
#include "tests/support/refserver.h"

namespace vltest {

QByteArray QueueCourse::randomBytes(int size, quint32 seed)
{
    // A fixed seed gives the same bytes on every run. bounded(255) yields 0 to 254, so the bytes
    // run from 1 to 255: a zero in a stored file never comes from the lesson.
    QRandomGenerator random(seed);
    QByteArray out(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        out[i] = char(1 + random.bounded(255));
    return out;
}

void QueueCourse::addLesson(int size, int lowSize)
{
    const int n = lessons.size();
    QueueLesson l;
    // 1 + 10 + 1 bytes make the 12-byte id. With tag 2 the third lesson (n = 2) starts with 0x12,
    // ends with 0x02 and takes seeds 2102 and 2202.
    l.mid = char(0x10 + tag) + QByteArray::fromHex("00000000000000000000") + char(n);
    l.bytes = randomBytes(size, quint32(1000 * tag + 100 + n));
    if (lowSize)
        l.lowBytes = randomBytes(lowSize, quint32(1000 * tag + 200 + n));
    lessons.push_back(l);
}

QJsonArray QueueCourse::content() const
{
    QJsonArray data;
    for (const QueueLesson &l : lessons) {
        // The size pair is full, then low; a lesson without a low version has 0 there.
        data.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("vid")},
                                {QStringLiteral("_id"), QString::fromLatin1(l.mid.toHex())},
                                {QStringLiteral("name"), QString(QStringLiteral("Lesson ") + QString::fromLatin1(l.mid.toHex().right(2)))},
                                {QStringLiteral("stat"), 1},
                                {QStringLiteral("size"), QJsonArray{l.bytes.size(), l.lowBytes.size()}}});
    }
    return data;
}

bool QueueCourse::writeToServer(const QString &contentDir, const QString &name) const
{
    const QJsonArray data = content();
    QMap<QString, QByteArray> files;
    for (const QueueLesson &l : lessons) {
        files.insert(lessonFileName(l.mid, false), l.bytes);
        // Without a low version no file is written for it, matching the 0 in content().
        if (!l.lowBytes.isEmpty())
            files.insert(lessonFileName(l.mid, true), l.lowBytes);
    }
    const QJsonObject info{{QStringLiteral("name"), QStringLiteral("Queue course")}, {QStringLiteral("access"), access}};
    const QJsonObject course{{QStringLiteral("lid"), QString::fromLatin1(lid.toHex())},
                             {QStringLiteral("cid"), QString::fromLatin1(cid.toHex())},
                             {QStringLiteral("access"), access},
                             {QStringLiteral("stamp"), 1},
                             {QStringLiteral("refresh_status"), 0},
                             {QStringLiteral("info"), info},
                             {QStringLiteral("data"), data},
                             {QStringLiteral("exams"), QJsonObject()}};
    return RefServer::writeCourse(contentDir, name, course, files);
}

bool QueueCourse::storeRow() const
{
    QSqlQuery q;
    // The row has an empty lesson list and sync 0, unlike storeOpenedRow(), which stores the list
    // with sync 1.
    q.prepare(QStringLiteral("REPLACE INTO courses (lid, cid, data, info, path, sync) VALUES (?, ?, '[]', ?, ?, 0)"));
    q.addBindValue(lid);
    q.addBindValue(cid);
    q.addBindValue(QString(QStringLiteral("{\"name\":\"Queue course\",\"access\":\"") + access + QStringLiteral("\"}")));
    q.addBindValue(folder);
    return q.exec();
}

bool QueueCourse::storeOpenedRow(qint64 lastMs) const
{
    QSqlQuery q;
    q.prepare(QStringLiteral("REPLACE INTO courses (lid, cid, data, info, path, sync, last) VALUES (?, ?, ?, ?, ?, 1, ?)"));
    q.addBindValue(lid);
    q.addBindValue(cid);
    q.addBindValue(QJsonDocument(content()).toJson(QJsonDocument::Compact));
    q.addBindValue(QString(QStringLiteral("{\"name\":\"Queue course\",\"access\":\"") + access + QStringLiteral("\"}")));
    q.addBindValue(folder);
    q.addBindValue(lastMs);
    return q.exec();
}

QString QueueCourse::path(int lesson, bool low) const
{
    return QDir(folder).filePath(lessonFileName(lessons.at(lesson).mid, low));
}

QString QueueCourse::urlPath(int lesson, bool low) const
{
    return QLatin1Char('/') + QString::fromLatin1(lid.toHex()) + QLatin1Char('/') + access + QLatin1Char('/')
        + QString::fromLatin1(cid.toHex()) + QLatin1Char('/') + lessonFileName(lessons.at(lesson).mid, low);
}

const QByteArray &QueueCourse::bytes(int lesson, bool low) const
{
    // This refers into lessons, so a later addLesson() may leave it dangling.
    return low ? lessons.at(lesson).lowBytes : lessons.at(lesson).bytes;
}

bool QueueCourse::placePart(int lesson, qint64 n, bool low) const
{
    QFile f(path(lesson, low));
    // left() stops at the lesson's end: asking for 1500 of 1000 bytes writes 1000 and returns
    // false. The folder must exist, since open() does not create it.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes(lesson, low).left(int(n))) == n;
}

QByteArray QueueCourse::onDisk(int lesson, bool low) const
{
    QFile f(path(lesson, low));
    // A missing file and an empty one both give an empty array.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace vltest
