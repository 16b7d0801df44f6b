#include "core/lessonanswer.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>

namespace {
constexpr int kHttpPartial = 206;
} // namespace

LessonAnswer judgeLessonAnswer(int status, const QByteArray &contentRange, qint64 contentLength, qint64 offset,
                               qint64 expected)
{
    if (status != kHttpPartial) {
        // A plain answer is the whole file: what a request from byte 0 asks for. From a later
        // offset it is usable only when it carries nothing at all (the server's copy ends there).
        if (offset == 0 || contentLength == 0)
            return LessonAnswer::Continues;
        return LessonAnswer::WholeFile;
    }
    static const QRegularExpression named(QStringLiteral("^bytes ([0-9]{1,15})-([0-9]{1,15})/([0-9]{1,15})$"));
    const QRegularExpressionMatch m = named.match(QString::fromLatin1(contentRange.trimmed()));
    if (!m.hasMatch())
        return LessonAnswer::Mismatch;
    const qint64 first = m.captured(1).toLongLong(), last = m.captured(2).toLongLong(), total = m.captured(3).toLongLong();
    if (first != offset || total != expected || last < first || last >= total)
        return LessonAnswer::Mismatch;
    if (contentLength >= 0 && contentLength != last - first + 1)
        return LessonAnswer::Mismatch;
    return LessonAnswer::Continues;
}

LessonAnswer judgeLessonAnswer(const QNetworkReply *reply, qint64 offset, qint64 expected)
{
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    return judgeLessonAnswer(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                             reply->rawHeader("Content-Range"), length.isValid() ? length.toLongLong() : -1, offset,
                             expected);
}
