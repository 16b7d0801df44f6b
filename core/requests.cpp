#include "core/requests.h"

#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTimer>
#include <QVariant>
#include <QtEndian>

#include <limits>

#include "core/urls.h"

namespace Frame {

QByteArray build(quint8 kind, const QByteArray &lid, const QByteArray &payload)
{
    QByteArray body;
    body.reserve(2 + lid.size() + payload.size());
    body.append(char(kind));
    body.append(char(kFormat));
    body.append(lid);
    body.append(payload);
    return body;
}

QByteArray refresh(const QByteArray &lid, const QByteArray &cid, qint64 stamp)
{
    char be[8];
    qToBigEndian<qint64>(stamp, be);
    return build(Refresh, lid, cid + QByteArray(be, 8));
}

QNetworkRequest request()
{
    QNetworkRequest req{QUrl(AppUrl)};
    req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/octet-stream"));
    return req;
}

qint64 stampFromBase64(const QJsonValue &sec)
{
    if (!sec.isString())
        return 0;
    const auto decoded = QByteArray::fromBase64Encoding(sec.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() < 8)
        return 0;
    return qFromBigEndian<qint64>(decoded.decoded.constData());
}

int waitFromHeader(const QByteArray &value)
{
    const QByteArray text = value.split(',').first().trimmed();
    bool ok = false;
    const qlonglong wait = text.toLongLong(&ok);
    if (ok) // a negative wait is no wait; one beyond an int reads as 0, as it always did
        return wait < std::numeric_limits<int>::min() ? 0 : int(qMin<qlonglong>(wait, kMaxExamWaitSeconds));
    // A number too long for any integer is still the server asking for a (very) long wait:
    // reading it as 0 would let the attempt start at once.
    static const QRegularExpression digits(QStringLiteral("^\\+?[0-9]+$"));
    return digits.match(QString::fromLatin1(text)).hasMatch() ? kMaxExamWaitSeconds : 0;
}

} // namespace Frame

namespace {
const char *const kTooLargeProperty = "veltorinTooLarge";

void refuseReply(QNetworkReply *reply)
{
    if (reply->property(kTooLargeProperty).toBool())
        return;
    reply->setProperty(kTooLargeProperty, true);
    // On a fast link the rest of the body may already be on its way to this thread, queued
    // ahead of the abort below: drop it as it arrives, so the reply never holds it.
    reply->skip(reply->bytesAvailable());
    discardReplyBody(reply);
    // Not from inside the reply's own signal: abort() emits finished() at once, whose handler
    // may turn the event loop, where the manager deletes the finished reply while Qt is still
    // delivering this signal of it.
    QTimer::singleShot(0, reply, &QNetworkReply::abort);
}
} // namespace

void limitReplySize(QNetworkReply *reply, qint64 limit)
{
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, limit] {
        bool known = false;
        const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (known && length > limit)
            refuseReply(reply);
    });
    // Answers without a length (chunked, compressed) are cut once they grow past the limit.
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, limit](qint64 received, qint64) {
        if (received > limit)
            refuseReply(reply);
    });
}

bool replyTooLarge(const QNetworkReply *reply)
{
    return reply->property(kTooLargeProperty).toBool();
}

void discardReplyBody(QNetworkReply *reply)
{
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply] { reply->skip(reply->bytesAvailable()); });
}

Outbox::Outbox(QNetworkAccessManager *network, QObject *parent)
    : QObject(parent)
    , m_network(network)
{
}

namespace {

qint64 deleteUpload(qint64 id)
{
    QSqlQuery del;
    del.prepare(QStringLiteral("DELETE FROM uploads WHERE id = ?"));
    del.addBindValue(id);
    return del.exec() ? del.numRowsAffected() : 0;
}

} // namespace

bool Outbox::isWellFormed(int outboxKind, const QByteArray &payload)
{
    constexpr int kIdBytes = 12;
    constexpr int kStretchBytes = 4; // from and to, int16 each
    constexpr int kAnswerBytes = 13; // question id and option
    switch (outboxKind) {
    case Frame::WatchRecord:
        return payload.size() >= kIdBytes && (payload.size() - kIdBytes) % kStretchBytes == 0;
    case Frame::ExamResult:
        return payload.size() >= kIdBytes + 1 && (payload.size() - kIdBytes - 1) % kAnswerBytes == 0;
    default:
        return false;
    }
}

bool Outbox::refusedForGood(int httpStatus)
{
    // Bad request, too large, wrong content type, unprocessable: the same bytes get the same
    // answer at every start. Other statuses (a 500, a proxy's 403 or 429) may pass later.
    return httpStatus == 400 || httpStatus == 413 || httpStatus == 415 || httpStatus == 422;
}

bool Outbox::queueUpload(const QByteArray &lid, int outboxKind, const QByteArray &payload, qint64 pendingId)
{
    if (!isWellFormed(outboxKind, payload)) {
        if (pendingId > 0)
            dropPending(pendingId);
        return false;
    }
    const QByteArray body = Frame::build(quint8(outboxKind + 99), lid, payload);
    qint64 id = -1;
    if (pendingId > 0) {
        QSqlQuery update;
        update.prepare(QStringLiteral("UPDATE uploads SET body = ? WHERE id = ?"));
        update.addBindValue(body);
        update.addBindValue(pendingId);
        if (update.exec() && update.numRowsAffected() == 1)
            id = pendingId;
    }
    if (id < 0) {
        QSqlQuery insert;
        insert.prepare(QStringLiteral("INSERT INTO uploads (body) VALUES (?)"));
        insert.addBindValue(body);
        // A failed insert still sends the record once; its delete then matches nothing.
        id = insert.exec() ? insert.lastInsertId().toLongLong() : -1;
    }
    send(id, body);
    return true;
}

qint64 Outbox::storePending(qint64 id, const QByteArray &lid, int outboxKind, const QByteArray &payload)
{
    if (!isWellFormed(outboxKind, payload))
        return id;
    const QByteArray body = Frame::build(quint8(outboxKind + 99), lid, payload);
    if (id > 0) {
        QSqlQuery update;
        update.prepare(QStringLiteral("UPDATE uploads SET body = ? WHERE id = ?"));
        update.addBindValue(body);
        update.addBindValue(id);
        if (update.exec() && update.numRowsAffected() == 1)
            return id;
    }
    QSqlQuery insert;
    insert.prepare(QStringLiteral("INSERT INTO uploads (body) VALUES (?)"));
    insert.addBindValue(body);
    return insert.exec() ? insert.lastInsertId().toLongLong() : -1;
}

void Outbox::dropPending(qint64 id)
{
    if (id > 0)
        deleteUpload(id);
}

void Outbox::resendUploads()
{
    QSqlQuery rows;
    if (!rows.exec(QStringLiteral("SELECT * FROM uploads")))
        return;
    QVector<QPair<qint64, QByteArray>> pending;
    while (rows.next())
        pending.append({rows.value(QStringLiteral("id")).toLongLong(), rows.value(QStringLiteral("body")).toByteArray()});
    for (const auto &row : pending)
        send(row.first, row.second);
}

void Outbox::send(qint64 id, const QByteArray &body)
{
    ++m_sending;
    QNetworkReply *reply = m_network->post(Frame::request(), body);
    discardReplyBody(reply);
    connect(reply, &QNetworkReply::finished, this, [this, reply, id] {
        const bool delivered = reply->error() == QNetworkReply::NoError;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const bool dropped = !delivered && refusedForGood(status);
        if (delivered || dropped)
            deleteUpload(id);
        emit finished(id, delivered, dropped);
        if (--m_sending == 0)
            emit idle();
    });
}

void Outbox::requestExamCheck(const QByteArray &lid, const QByteArray &examId, std::function<void(int, int)> done)
{
    QNetworkReply *reply = m_network->post(Frame::request(), Frame::build(Frame::ExamCheck, lid, examId));
    discardReplyBody(reply);
    connect(reply, &QNetworkReply::finished, this, [reply, done = std::move(done)] {
        done(int(reply->error()), Frame::waitFromHeader(reply->rawHeader(QByteArrayLiteral("x-wait"))));
    });
}
