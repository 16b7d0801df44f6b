#include "core/lessonanswer.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>

namespace {
constexpr int kHttpPartial = 206;

struct NamedPart {
    qint64 first = 0, last = 0, total = 0;
};

// A "bytes FIRST-LAST/TOTAL" header; false for anything else (an unknown total included).
bool parseNamedPart(const QByteArray &header, NamedPart *part)
{
    static const QRegularExpression named(QStringLiteral("^bytes ([0-9]{1,15})-([0-9]{1,15})/([0-9]{1,15})$"));
    const QRegularExpressionMatch m = named.match(QString::fromLatin1(header.trimmed()));
    if (!m.hasMatch())
        return false;
    part->first = m.captured(1).toLongLong();
    part->last = m.captured(2).toLongLong();
    part->total = m.captured(3).toLongLong();
    return part->last >= part->first && part->last < part->total;
}

// The header names the part from `offset` of a file of the declared size, as long as the body.
bool namesAskedPart(const QByteArray &header, qint64 contentLength, qint64 offset, qint64 expected)
{
    NamedPart part;
    return parseNamedPart(header, &part) && part.first == offset && part.total == expected
           && contentLength == part.last - part.first + 1;
}
} // namespace

LessonAnswer judgeLessonAnswer(int status, const QByteArray &contentRange, qint64 contentLength, qint64 offset,
                               qint64 expected)
{
    const bool named = !contentRange.trimmed().isEmpty();
    if (offset == 0) {
        // The whole file is asked for: a plain answer is it; a part must be named as its start.
        if (status != kHttpPartial)
            return LessonAnswer::Continues;
        NamedPart part;
        if (!parseNamedPart(contentRange, &part) || part.first != 0 || part.total != expected
            || (contentLength >= 0 && contentLength != part.last + 1))
            return LessonAnswer::Mismatch;
        return LessonAnswer::Continues;
    }
    if (status == kHttpPartial)
        return namesAskedPart(contentRange, contentLength, offset, expected) ? LessonAnswer::Continues : LessonAnswer::Mismatch;
    // A plain answer from a later offset: the lesson servers send the rest of the file as a 200,
    // told from the whole file only by its length. An empty one adds nothing (the server's copy
    // ends there); a range header, when sent, must not say otherwise.
    if (contentLength == 0 && !named)
        return LessonAnswer::Continues;
    if (named)
        return namesAskedPart(contentRange, contentLength, offset, expected) && contentLength == expected - offset
                   ? LessonAnswer::Continues
                   : LessonAnswer::Mismatch;
    if (contentLength == expected - offset)
        return LessonAnswer::Continues;
    if (contentLength == expected)
        return LessonAnswer::WholeFile;
    return LessonAnswer::Mismatch; // no length, or the length of some other part
}

LessonAnswer judgeLessonAnswer(const QNetworkReply *reply, qint64 offset, qint64 expected)
{
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    return judgeLessonAnswer(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                             reply->rawHeader("Content-Range"), length.isValid() ? length.toLongLong() : -1, offset,
                             expected);
}
