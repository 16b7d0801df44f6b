#pragma once
#include <QByteArray>
#include <QtGlobal>

class QNetworkReply;

// What a lesson server's successful answer to a request from `offset` of a file declared
// `expected` bytes long holds. The servers send the file from byte 0 as a 200 and a later
// part as a 206 whose Content-Range names it; a part is taken only when it is named as
// starting exactly at the asked offset, within a file of the declared size, and is as long
// as it says. Anything else written at the offset would splice two files into one lesson.
enum class LessonAnswer {
    Continues, // the bytes from the asked offset (or no bytes at all): write them there
    WholeFile, // the whole file from byte 0, to a request from a later offset
    Mismatch,  // a part that is not the asked one, or that does not say which part it is
};

// contentRange: the raw header (empty when absent); contentLength: -1 when absent.
LessonAnswer judgeLessonAnswer(int status, const QByteArray &contentRange, qint64 contentLength, qint64 offset,
                               qint64 expected);
// The same, read from a reply whose headers have arrived with a status below 300.
LessonAnswer judgeLessonAnswer(const QNetworkReply *reply, qint64 offset, qint64 expected);
