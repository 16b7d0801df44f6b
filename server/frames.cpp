/*
 * Turns the binary bodies of application-server requests into fields and JSON, and converts the
 * eight-byte stamp in both directions. parse cuts off the common header first; the payload it
 * leaves then goes to the decoder that fits the kind byte. The parsers and decoders return an
 * empty string for success and otherwise the reason for refusal, and they write to the out
 * argument only once their checks have passed.
 */
#include "server/frames.h"

#include <QJsonArray>
#include <QtEndian>

namespace frames {

QString parse(const QByteArray &body, Frame *out)
{
    // The header takes 14 bytes, so a body of exactly 14 passes with an empty payload; the payload
    // parsers decide whether that is acceptable.
    if (body.size() < 2 + kIdLength)
        return QStringLiteral("frame of %1 bytes is shorter than kind, format and lid").arg(body.size());
    const int format = quint8(body.at(1));
    if (format != kFormat)
        return QStringLiteral("format byte %1, expected %2").arg(format).arg(kFormat);
    out->kind = quint8(body.at(0));
    out->lid = body.mid(2, kIdLength);
    out->payload = body.mid(2 + kIdLength);
    return {};
}

QString parseRefresh(const QByteArray &payload, RefreshRequest *out)
{
    if (payload.size() != kIdLength + kStampLength)
        return QStringLiteral("refresh payload of %1 bytes, expected cid and stamp (%2)")
            .arg(payload.size())
            .arg(kIdLength + kStampLength);
    out->cid = payload.left(kIdLength);
    out->stamp = readStamp(payload.mid(kIdLength));
    return {};
}

QString parseExamId(const QByteArray &payload, QByteArray *examId)
{
    if (payload.isEmpty())
        return QStringLiteral("exam permission without an exam id");
    *examId = payload;
    return {};
}

QString decodeWatchRecord(const QByteArray &payload, QJsonObject *out)
{
    // A bare 12-byte lesson id is valid and gives no segments; 20 bytes give two segments, and 22
    // are refused because 10 is not a multiple of 4.
    if (payload.size() < kIdLength || (payload.size() - kIdLength) % kSegmentLength != 0)
        return QStringLiteral("watch record of %1 bytes is not a lesson id and whole segments").arg(payload.size());
    QJsonArray segments;
    const auto *p = reinterpret_cast<const uchar *>(payload.constData());
    for (int at = kIdLength; at < payload.size(); at += kSegmentLength)
        segments.append(QJsonArray{qFromBigEndian<qint16>(p + at), qFromBigEndian<qint16>(p + at + 2)});
    out->insert(QStringLiteral("lesson"), QString::fromLatin1(payload.left(kIdLength).toHex()));
    out->insert(QStringLiteral("segments"), segments);
    return {};
}

QString decodeExamResult(const QByteArray &payload, const QList<QByteArray> &knownExamIds, QJsonObject *out)
{
    int idLength = -1;
    for (const QByteArray &id : knownExamIds) {
        // The exam id has no length field, so a known id fits only if it starts the payload and
        // whole answers follow the count byte: a 5-byte id in 32 bytes leaves 26, two answers. The
        // first fit wins, so list order matters.
        const int rest = payload.size() - id.size() - 1;
        if (!id.isEmpty() && rest >= 0 && rest % kAnswerLength == 0 && payload.startsWith(id)) {
            idLength = id.size();
            break;
        }
    }
    if (idLength < 0) {
        const int rest = payload.size() - kIdLength - 1;
        if (rest < 0 || rest % kAnswerLength != 0)
            return QStringLiteral("exam result of %1 bytes is not an exam id, a count and whole answers").arg(payload.size());
        idLength = kIdLength;
    }
    QJsonArray answers;
    for (int at = idLength + 1; at < payload.size(); at += kAnswerLength) {
        answers.append(QJsonObject{
            {QStringLiteral("question"), QString::fromLatin1(payload.mid(at, kIdLength).toHex())},
            {QStringLiteral("option"), int(quint8(payload.at(at + kIdLength)))},
        });
    }
    out->insert(QStringLiteral("exam"), QString::fromLatin1(payload.left(idLength).toHex()));
    out->insert(QStringLiteral("correct"), int(quint8(payload.at(idLength))));
    out->insert(QStringLiteral("answers"), answers);
    return {};
}

QByteArray stampBytes(qint64 stamp)
{
    QByteArray bytes(kStampLength, '\0');
    qToBigEndian<qint64>(stamp, bytes.data());
    return bytes;
}

qint64 readStamp(const QByteArray &bytes)
{
    // Short input reads as 0, which keeps the fixed eight-byte read below inside the buffer.
    if (bytes.size() < kStampLength)
        return 0;
    return qFromBigEndian<qint64>(bytes.constData());
}

} // namespace frames
