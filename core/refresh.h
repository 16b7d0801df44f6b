#pragma once
#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

// One row of the course library as stored.
struct CourseRow
{
    bool found = false;
    QByteArray lid, cid;
    QString info;    // course info object, compact JSON
    QByteArray data; // course content array, compact JSON
    QString path;    // the course folder
    qint64 sync = 0; // stamp of the last refresh, 0 before the first
};

CourseRow readCourseRow(const QByteArray &lid, const QByteArray &cid);

// Limits of what a course may bring. Real courses stay far below them (a few hundred
// lessons, well under a megabyte); beyond them an answer would only cost memory and a
// frozen window at every opening, since the course page is built from it each time.
// Bytes of a refresh answer; a longer one is aborted as soon as its size is known.
constexpr qint64 kMaxRefreshBytes = 8 * 1024 * 1024;
// Elements of the content array, each one a row of the course page.
constexpr int kMaxContentElements = 5000;
// Elements with everything nested in their "items" (chapter marks, questions).
constexpr int kMaxNestedElements = 50000;

// True when a content array holds more than the limits allow.
bool contentTooLarge(const QJsonArray &data);

// The documents a course opens with: the stored ones, or what a refresh brought.
struct CourseDocuments
{
    QJsonObject info;
    QJsonArray data;
    bool refreshed = false; // the answer carried new documents and they were stored
    bool tooLarge = false;  // over the limits: nothing was stored and nothing is to be shown
};

CourseDocuments storedDocuments(const CourseRow &row);

// What a refresh reply brought, taken out of the reply inside its finished signal.
struct RefreshReply
{
    bool tooLarge = false; // cut off unread (over kMaxRefreshBytes)
    int status = 0;        // HTTP status, 0 without an answer
    int error = 0;         // QNetworkReply::NetworkError
    QByteArray body;       // read only from a complete, successful answer
};

// Applies the body of a successful refresh answer. New documents are stored only when
// the answer is well formed ("crs" an object holding an "info" object and a "data"
// array); anything else leaves the row as it was and the stored documents are used.
// An answer over the limits is refused whole (tooLarge) and the row stays as it was.
CourseDocuments applyRefreshAnswer(const CourseRow &row, const QByteArray &body);

// Remembers when the course was last opened (milliseconds since the epoch).
void touchCourse(const QByteArray &lid, const QByteArray &cid, qint64 msecsSinceEpoch);

// The course's access segment from its info document: 32 lowercase hex digits, or empty
// when the document carries none (or anything else, which must never reach a URL path).
QString accessSegment(const QJsonObject &info);

// "." + download domain + "/" + hex lid + "/" + access + "/" + hex cid + "/".
QString downloadBase(const QByteArray &lid, const QByteArray &cid, const QJsonObject &info);
