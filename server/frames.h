#pragma once
// Request frames of the application server: kind byte, format byte, course lid, payload.
#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace frames {

// lid, cid, lesson ids and question ids are 12 bytes; the frame carries lid and cid back to
// back without length fields, so the server has to know the length.
constexpr int kIdLength = 12;
constexpr int kStampLength = 8;
constexpr int kFormat = 1;
// Exam result: per answered question its 12-byte id and one option byte.
constexpr int kAnswerLength = kIdLength + 1;
// Watch record: per segment two big-endian int16 values (units of 5 seconds).
constexpr int kSegmentLength = 4;

enum Kind { Refresh = 11, ExamPermission = 50, WatchRecord = 100, ExamResult = 101 };

struct Frame {
    int kind = 0;
    QByteArray lid;
    QByteArray payload;
};

// Splits a request body; returns an explanation when it is not a frame.
QString parse(const QByteArray &body, Frame *out);

struct RefreshRequest {
    QByteArray cid;
    qint64 stamp = 0;
};
QString parseRefresh(const QByteArray &payload, RefreshRequest *out);

// Exam id of a permission request: the whole payload.
QString parseExamId(const QByteArray &payload, QByteArray *examId);

// Decoded outbox records for the upload listing. knownExamIds lets exam ids of other lengths
// than kIdLength decode; otherwise the exam id is taken to be kIdLength bytes.
QString decodeWatchRecord(const QByteArray &payload, QJsonObject *out);
QString decodeExamResult(const QByteArray &payload, const QList<QByteArray> &knownExamIds, QJsonObject *out);

QByteArray stampBytes(qint64 stamp);
qint64 readStamp(const QByteArray &bytes);

} // namespace frames
