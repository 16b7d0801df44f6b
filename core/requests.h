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
// The longest "x-wait" taken as given: 30 days, well past any retake wait a course sets; a
// longer one (or one beyond any number) is the server asking for the longest wait, not for a
// countdown of decades.
constexpr int kMaxExamWaitSeconds = 30 * 24 * 60 * 60;
// The "x-wait" header: decimal seconds, 0 when missing or not a number, at most
// kMaxExamWaitSeconds. Headers sent twice arrive joined ("90, 5"): the first one counts.
int waitFromHeader(const QByteArray &value);

} // namespace Frame

// Aborts the reply as soon as its announced length or the bytes received pass limit, so an
// oversized answer is never read whole; replyTooLarge then tells why it ended.
void limitReplySize(QNetworkReply *reply, qint64 limit);
bool replyTooLarge(const QNetworkReply *reply);

// Limits by the kind of answer. A server is outside the student's control: none of its answers
// may be held in memory beyond what its kind can need.
// The update answer is "minimum-latest", a few bytes.
constexpr qint64 kMaxUpdateAnswerBytes = 64 * 1024;
// A course, section, lesson or question picture; far above any real one.
constexpr qint64 kMaxPictureBytes = 32 * 1024 * 1024;

// For answers whose status is their whole meaning (the outbox's, the exam permission's, a
// lesson server's error page): the body is read and dropped as it arrives, so the reply still
// ends as the server ended it and holds nothing however much is sent.
void discardReplyBody(QNetworkReply *reply);

// Records that must reach the application server even across an offline spell: each is
// stored in the uploads table before it is sent and deleted once a send succeeds, so every
// good record is delivered at least once. A record is checked before it is stored, and a row
// the server refuses as malformed (400, 413, 415, 422: it would be refused the same way at
// every start) is deleted, so nothing sits in the table for ever.
class Outbox : public QObject
{
    Q_OBJECT
public:
    explicit Outbox(QNetworkAccessManager *network, QObject *parent = nullptr);

    // Stores and sends a record; false (nothing stored or sent) for a payload of the wrong
    // shape. pendingId names a row holding an earlier state of the same record (storePending),
    // which the final one replaces, so the record exists once and is sent once.
    bool queueUpload(const QByteArray &lid, int outboxKind, const QByteArray &payload, qint64 pendingId = -1);
    // Keeps a record that is still growing (the watch record of a lesson that plays) without
    // sending it: inserted when id is not positive, replaced otherwise. Returns the row id,
    // -1 when it could not be stored. After a crash resendUploads sends it like any row.
    qint64 storePending(qint64 id, const QByteArray &lid, int outboxKind, const QByteArray &payload);
    void dropPending(qint64 id);
    // Sends every stored record again, all at once; a failure waits for the next start.
    void resendUploads();
    // Asks whether an exam may start; done(network error, wait seconds from "x-wait").
    void requestExamCheck(const QByteArray &lid, const QByteArray &examId, std::function<void(int, int)> done);

    // The shape a payload of the kind must have: a watch record is a 12-byte lesson id and
    // four bytes per stretch; an exam result a 12-byte exam id, one byte, 13 per answer.
    static bool isWellFormed(int outboxKind, const QByteArray &payload);
    // An answer status that says the record itself is wrong and will never be accepted.
    static bool refusedForGood(int httpStatus);

    // Sends started and not finished yet.
    int sending() const { return m_sending; }

signals:
    // A send of the uploads row id finished; delivered says whether the server took it.
    // A row refused for good is deleted too (delivered false, dropped true).
    void finished(qint64 id, bool delivered, bool dropped = false);
    // The last send under way finished.
    void idle();

private:
    void send(qint64 id, const QByteArray &body);

    QNetworkAccessManager *m_network;
    int m_sending = 0;
};
