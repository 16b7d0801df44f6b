#pragma once
#include <QByteArray>
#include <QtGlobal>

class QNetworkReply;

// What a lesson server's successful answer to a request from `offset` of a file declared
// `expected` bytes long holds. The servers send the file from the asked byte to its end as a
// 200; from a later offset that is the continuation only when it is exactly as long as the
// rest (the whole file's length means the offset was ignored). A 206 is taken when its
// Content-Range names the part from the asked offset within a file of the declared size, and it
// is as long as it says; a Content-Range on a 200 must not say otherwise either. Anything else
// written at the offset could splice two files into one lesson.
enum class LessonAnswer {
    Continues, // the bytes from the asked offset (or no bytes at all): write them there
    WholeFile, // the whole file from byte 0, to a request from a later offset
    Mismatch,  // a part that is not the asked one, or that does not prove which part it is
};

// contentRange: the raw header (empty when absent); contentLength: -1 when absent.
LessonAnswer judgeLessonAnswer(int status, const QByteArray &contentRange, qint64 contentLength, qint64 offset,
                               qint64 expected);
// The same, read from a reply whose headers have arrived with a status below 300.
LessonAnswer judgeLessonAnswer(const QNetworkReply *reply, qint64 offset, qint64 expected);
