#include "core/syncrecord.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSaveFile>

#include <algorithm>

namespace {
const QString kSuffix = QStringLiteral(".synced");
// The stretch before the recorded length whose digest ties the record to the file's bytes.
constexpr qint64 kDigestBytes = 4096;
// A record is one short line; anything longer is not one.
constexpr qint64 kMaxRecordBytes = 256;

// Leaves the file's position where it was.
bool digestBefore(QFile &file, qint64 length, QByteArray *digest)
{
    const qint64 from = std::max<qint64>(0, length - kDigestBytes);
    const qint64 position = file.pos();
    if (!file.seek(from))
        return false;
    const QByteArray bytes = file.read(length - from);
    const bool ok = bytes.size() == length - from;
    file.seek(position);
    if (ok)
        *digest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
    return ok;
}
} // namespace

namespace syncrecord {

QString pathFor(const QString &lessonPath)
{
    return lessonPath + kSuffix;
}

bool write(QFile &file, qint64 length)
{
    QByteArray digest;
    if (!digestBefore(file, length, &digest))
        return false;
    // Written to a new file that replaces the old one only once it is on the disk.
    QSaveFile record(pathFor(file.fileName()));
    if (!record.open(QIODevice::WriteOnly))
        return false;
    record.write(QByteArray::number(length) + ' ' + digest + '\n');
    return record.commit();
}

qint64 read(QFile &file)
{
    QFile record(pathFor(file.fileName()));
    if (!record.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> parts = record.read(kMaxRecordBytes).trimmed().split(' ');
    if (parts.size() != 2)
        return -1;
    bool ok = false;
    const qint64 length = parts.at(0).toLongLong(&ok);
    QByteArray digest;
    if (!ok || length < 0 || length > file.size() || !digestBefore(file, length, &digest) || digest != parts.at(1))
        return -1;
    return length;
}

void remove(const QString &lessonPath)
{
    QFile::remove(pathFor(lessonPath));
}

} // namespace syncrecord
