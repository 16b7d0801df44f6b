#pragma once
#include <QByteArray>
#include <QObject>

#include <functional>

class QJsonValue;
class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

// The application server's request frame: kind, format, the course's lid, payload.
namespace Frame {

enum Kind : quint8 { Refresh = 11, ExamCheck = 50 };
// Outbox kinds as the program numbers them; on the wire they are kind + 99.
enum OutboxKind { WatchRecord = 1, ExamResult = 2 };
constexpr quint8 kFormat = 1;

QByteArray build(quint8 kind, const QByteArray &lid, const QByteArray &payload);
// Kind 11: lid, cid, then the stamp as 8 big-endian bytes.
QByteArray refresh(const QByteArray &lid, const QByteArray &cid, qint64 stamp);
// POST to AppUrl as application/octet-stream.
QNetworkRequest request();

// "sec" of a refresh answer: Base64 whose first 8 bytes are the stamp. Anything else is 0.
qint64 stampFromBase64(const QJsonValue &sec);
// The "x-wait" header: decimal seconds, 0 when missing or not a number; a number beyond an
// int reads as the largest int.
int waitFromHeader(const QByteArray &value);

} // namespace Frame

// Records that must reach the application server even across an offline spell: each is
// stored in the uploads table before it is sent and deleted once a send succeeds.
class Outbox : public QObject
{
    Q_OBJECT
public:
    explicit Outbox(QNetworkAccessManager *network, QObject *parent = nullptr);

    void queueUpload(const QByteArray &lid, int outboxKind, const QByteArray &payload);
    // Sends every stored record again, all at once; a failure waits for the next start.
    void resendUploads();
    // Asks whether an exam may start; done(network error, wait seconds from "x-wait").
    void requestExamCheck(const QByteArray &lid, const QByteArray &examId, std::function<void(int, int)> done);

signals:
    // A send of the uploads row id finished; delivered says whether the row was deleted.
    void finished(qint64 id, bool delivered);

private:
    void send(qint64 id, const QByteArray &body);

    QNetworkAccessManager *m_network;
};
