#pragma once
// A course for the night download queue's tests: lessons of pseudo-random bytes (never a zero
// byte, so no page of them looks like a power cut's hole) on the reference server, and the
// course's row in the library pointing at a folder of the test's own.
#include <QByteArray>
#include <QJsonArray>
#include <QString>
#include <QVector>

namespace vltest {

struct QueueLesson
{
    QByteArray mid;
    QByteArray bytes;    // the normal file
    QByteArray lowBytes; // the low-complexity file, empty when none
};

class QueueCourse
{
public:
    QByteArray lid = QByteArray::fromHex("7a1e0a0b0c0d0e0f10111213");
    QByteArray cid = QByteArray::fromHex("7b6b6c6d6e6f707172737475");
    QString access = QStringLiteral("fedcba9876543210fedcba9876543210");
    QString folder;              // the course folder on disk
    int tag = 0;                 // tells the lesson ids and bytes of two courses apart
    QVector<QueueLesson> lessons;

    // Adds a lesson of size bytes (and a low-complexity file of lowSize when not 0).
    void addLesson(int size, int lowSize = 0);
    // Writes the course and its files into the server's content folder.
    bool writeToServer(const QString &contentDir, const QString &name) const;
    // Stores the course's row in the library, with its folder and access segment.
    bool storeRow() const;
    // The same row with the content array as refreshed and the course opened at lastMs.
    bool storeOpenedRow(qint64 lastMs) const;
    // The course's content array: one video lesson per lesson, in order.
    QJsonArray content() const;
    // Where a lesson file of the course lives on disk.
    QString path(int lesson, bool low = false) const;
    QString urlPath(int lesson, bool low = false) const;
    const QByteArray &bytes(int lesson, bool low = false) const;
    // Puts the first n bytes of a lesson file into the course folder.
    bool placePart(int lesson, qint64 n, bool low = false) const;
    QByteArray onDisk(int lesson, bool low = false) const;

    static QByteArray randomBytes(int size, quint32 seed);
};

} // namespace vltest
