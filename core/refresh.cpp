/*
 * Reads a course's row from the database and turns it, or a server's refresh answer, into the
 * documents the course opens with. Both routes pass the same element limits, and a malformed
 * answer falls back to the stored documents. Once the info document is known, the access segment
 * and the base of the lesson URLs are derived from it.
 */
#include "core/refresh.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QVariant>

#include "core/urls.h"
#include "core/requests.h"

CourseRow readCourseRow(const QByteArray &lid, const QByteArray &cid)
{
    CourseRow row;
    QSqlQuery q;
    q.prepare(QStringLiteral("SELECT * FROM courses WHERE lid = ? AND cid = ?"));
    q.addBindValue(lid);
    q.addBindValue(cid);
    // A failed query and a missing row look alike to the caller: found stays false and the other
    // fields keep their defaults.
    if (!q.exec() || !q.next())
        return row;
    row.found = true;
    row.lid = q.value(QStringLiteral("lid")).toByteArray();
    row.cid = q.value(QStringLiteral("cid")).toByteArray();
    row.info = q.value(QStringLiteral("info")).toString();
    row.data = q.value(QStringLiteral("data")).toByteArray();
    row.path = q.value(QStringLiteral("path")).toString();
    row.sync = q.value(QStringLiteral("sync")).toLongLong();
    return row;
}

namespace {

// Counts elements and everything nested in their "items", stopping once past the limit.
// Depth is bounded by the JSON parser's own nesting limit.
void countElements(const QJsonArray &elements, qint64 &count)
{
    for (const QJsonValue &value : elements) {
        // The return leaves only this level. The shared count stays past the limit, so each outer
        // level also stops at its next element instead of walking the rest.
        if (++count > kMaxNestedElements)
            return;
        const QJsonValue items = value.toObject().value(QStringLiteral("items"));
        if (items.isArray())
            countElements(items.toArray(), count);
    }
}

} // namespace

bool contentTooLarge(const QJsonArray &data)
{
    // The top-level size is known without a walk, so 5001 plain elements are refused here, while
    // 10 elements nesting 60000 others are caught by the count below.
    if (data.size() > kMaxContentElements)
        return true;
    qint64 count = 0;
    countElements(data, count);
    return count > kMaxNestedElements;
}

CourseDocuments storedDocuments(const CourseRow &row)
{
    CourseDocuments docs;
    // Rows stored before these limits existed are held to them too.
    if (qint64(row.info.size()) + row.data.size() > kMaxRefreshBytes) {
        docs.tooLarge = true;
        return docs;
    }
    docs.info = QJsonDocument::fromJson(row.info.toUtf8()).object();
    docs.data = QJsonDocument::fromJson(row.data).array();
    if (contentTooLarge(docs.data)) {
        // Starting afresh drops the documents already parsed, so a refused course carries nothing
        // but the flag.
        docs = CourseDocuments();
        docs.tooLarge = true;
    }
    return docs;
}

CourseDocuments applyRefreshAnswer(const CourseRow &row, const QByteArray &body)
{
    if (body.size() > kMaxRefreshBytes) {
        CourseDocuments refused;
        refused.tooLarge = true;
        return refused;
    }
    const QJsonObject answer = QJsonDocument::fromJson(body).object();
    const QJsonValue crs = answer.value(QStringLiteral("crs"));
    const QJsonValue info = crs.toObject().value(QStringLiteral("info"));
    const QJsonValue data = crs.toObject().value(QStringLiteral("data"));
    // A body that is not JSON parses to an empty object and ends here too, with refreshed left
    // false.
    if (!crs.isObject() || !info.isObject() || !data.isArray())
        return storedDocuments(row);
    if (contentTooLarge(data.toArray())) {
        CourseDocuments refused;
        refused.tooLarge = true;
        return refused;
    }

    CourseDocuments docs;
    docs.info = info.toObject();
    docs.data = data.toArray();
    QSqlQuery q;
    q.prepare(QStringLiteral("UPDATE courses SET info=?, data=?, sync=? WHERE lid = ? AND cid = ?"));
    q.addBindValue(QString::fromUtf8(QJsonDocument(docs.info).toJson(QJsonDocument::Compact)));
    q.addBindValue(QJsonDocument(docs.data).toJson(QJsonDocument::Compact));
    // A missing or undecodable "sec" becomes stamp 0, the value of a course not refreshed yet.
    q.addBindValue(Frame::stampFromBase64(answer.value(QStringLiteral("sec"))));
    q.addBindValue(row.lid);
    q.addBindValue(row.cid);
    // If the write fails, the new documents are still returned for this opening, but refreshed
    // stays false.
    docs.refreshed = q.exec();
    return docs;
}

void touchCourse(const QByteArray &lid, const QByteArray &cid, qint64 msecsSinceEpoch)
{
    QSqlQuery q;
    q.prepare(QStringLiteral("UPDATE courses SET last = ? WHERE lid = ? AND cid = ?"));
    q.addBindValue(msecsSinceEpoch);
    q.addBindValue(lid);
    q.addBindValue(cid);
    q.exec();
}

QString accessSegment(const QJsonObject &info)
{
    static const QRegularExpression kSegment(QStringLiteral("^[0-9a-f]{32}$"));
    const QString access = info.value(QStringLiteral("access")).toString();
    return kSegment.match(access).hasMatch() ? access : QString();
}

QString downloadBase(const QByteArray &lid, const QByteArray &cid, const QJsonObject &info)
{
    // Ends in a slash because the lesson session appends the bare file name to it.
    return QLatin1Char('.') + downloadDomain() + QLatin1Char('/') + QString::fromLatin1(lid.toHex()) + QLatin1Char('/')
        + accessSegment(info) + QLatin1Char('/') + QString::fromLatin1(cid.toHex()) + QLatin1Char('/');
}
