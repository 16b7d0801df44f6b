#include "core/requests.h"

#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSqlQuery>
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
    const QByteArray text = value.trimmed();
    bool ok = false;
    const int wait = text.toInt(&ok);
    if (ok)
        return wait;
    // A number too long for an int is still the server asking for a (very) long wait: reading
    // it as 0 would let the attempt start at once.
    static const QRegularExpression digits(QStringLiteral("^\\+?[0-9]+$"));
    return digits.match(QString::fromLatin1(text)).hasMatch() ? std::numeric_limits<int>::max() : 0;
}

} // namespace Frame

Outbox::Outbox(QNetworkAccessManager *network, QObject *parent)
    : QObject(parent)
    , m_network(network)
{
}

void Outbox::queueUpload(const QByteArray &lid, int outboxKind, const QByteArray &payload)
{
    const QByteArray body = Frame::build(quint8(outboxKind + 99), lid, payload);
    QSqlQuery insert;
    insert.prepare(QStringLiteral("INSERT INTO uploads (body) VALUES (?)"));
    insert.addBindValue(body);
    // A failed insert still sends the record once; its delete then matches nothing.
    const qint64 id = insert.exec() ? insert.lastInsertId().toLongLong() : -1;
    send(id, body);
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
    QNetworkReply *reply = m_network->post(Frame::request(), body);
    connect(reply, &QNetworkReply::finished, this, [this, reply, id] {
        const bool delivered = reply->error() == QNetworkReply::NoError;
        if (delivered) {
            QSqlQuery del;
            del.prepare(QStringLiteral("DELETE FROM uploads WHERE id = ?"));
            del.addBindValue(id);
            del.exec();
        }
        emit finished(id, delivered);
    });
}

void Outbox::requestExamCheck(const QByteArray &lid, const QByteArray &examId, std::function<void(int, int)> done)
{
    QNetworkReply *reply = m_network->post(Frame::request(), Frame::build(Frame::ExamCheck, lid, examId));
    connect(reply, &QNetworkReply::finished, this, [reply, done = std::move(done)] {
        done(int(reply->error()), Frame::waitFromHeader(reply->rawHeader(QByteArrayLiteral("x-wait"))));
    });
}
