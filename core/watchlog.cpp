/*
 * Collects watched stretches from the seconds the player reports and packs them into a byte
 * record. A jump or the finish closes the running stretch, which is converted to units at that
 * moment, so the list never holds seconds.
 */
#include "core/watchlog.h"

#include <QtEndian>

#include <cmath>
#include <limits>

namespace {
// Shortest stretch that counts as watched, and the unit the record uses, in seconds.
constexpr int kUnitSeconds = 5;

qint16 toUnits(int seconds)
{
    // 12 seconds give 2.4, so 2; 13 give 3. The bound makes huge values saturate at 32767 instead
    // of wrapping.
    const long units = std::lround(double(seconds) / kUnitSeconds); // halves away from zero
    return qint16(qBound<long>(std::numeric_limits<qint16>::min(), units, std::numeric_limits<qint16>::max()));
}
} // namespace

void WatchLog::played(int second, bool jumped)
{
    if (jumped)
        closeSegment(second);
    m_position = second;
    m_reported = true;
}

void WatchLog::closeSegment(int second)
{
    // Tested before the start moves: 10 to 15 is dropped, 10 to 16 is kept as (2, 3).
    if (m_position - m_segmentStart > kUnitSeconds)
        m_segments.append({toUnits(m_segmentStart), toUnits(m_position)});
    m_segmentStart = second;
    m_position = second;
}

QByteArray WatchLog::encode(const QByteArray &lessonId, const QVector<QPair<qint16, qint16>> &segments)
{
    if (segments.isEmpty())
        return QByteArray();
    QByteArray record = lessonId;
    for (const auto &segment : segments) {
        char be[4];
        qToBigEndian<qint16>(segment.first, be);
        qToBigEndian<qint16>(segment.second, be + 2);
        record.append(be, 4);
    }
    return record;
}

QByteArray WatchLog::finish(const QByteArray &lessonId)
{
    closeSegment(0);
    m_reported = false;
    const QByteArray record = encode(lessonId, m_segments);
    m_segments.clear();
    return record;
}

QByteArray WatchLog::snapshot(const QByteArray &lessonId) const
{
    // Closing a copy leaves the real stretch running.
    WatchLog copy = *this;
    copy.closeSegment(0);
    return encode(lessonId, copy.m_segments);
}
