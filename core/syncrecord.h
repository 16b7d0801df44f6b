#pragma once
#include <QString>
#include <QtGlobal>

class QFile;

// The length of a lesson file known to be on the disk: the download queue writes it in a small
// file beside the lesson (its name + ".synced") each time it has forced the lesson's bytes to
// the disk, and removes it once the lesson is complete. Bytes below that length need no
// checking when a transfer starts; only what came after can be a power cut's hole. The record
// carries a digest of the page that ends at its length, so a record left behind by a file that
// was deleted, cut or written anew is not taken for the file that is there now.
namespace syncrecord {

QString pathFor(const QString &lessonPath);
// file: open for reading; length: bytes from its start that reached the disk. False when the
// record could not be written (the old one, shorter, then stays: never one that says too much).
bool write(QFile &file, qint64 length);
// The recorded length when the record belongs to this file as it is, else -1.
qint64 read(QFile &file);
void remove(const QString &lessonPath);

} // namespace syncrecord
