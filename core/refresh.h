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

// The documents a course opens with: the stored ones, or what a refresh brought.
struct CourseDocuments
{
    QJsonObject info;
    QJsonArray data;
    bool refreshed = false; // the answer carried new documents and they were stored
};

CourseDocuments storedDocuments(const CourseRow &row);

// Applies the body of a successful refresh answer. New documents are stored only when
// the answer is well formed ("crs" an object holding an "info" object and a "data"
// array); anything else leaves the row as it was and the stored documents are used.
CourseDocuments applyRefreshAnswer(const CourseRow &row, const QByteArray &body);

// Remembers when the course was last opened (milliseconds since the epoch).
void touchCourse(const QByteArray &lid, const QByteArray &cid, qint64 msecsSinceEpoch);

// The course's access segment from its info document: 32 lowercase hex digits, or empty
// when the document carries none (or anything else, which must never reach a URL path).
QString accessSegment(const QJsonObject &info);

// "." + download domain + "/" + hex lid + "/" + access + "/" + hex cid + "/".
QString downloadBase(const QByteArray &lid, const QByteArray &cid, const QJsonObject &info);
