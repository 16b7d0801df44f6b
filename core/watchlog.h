#pragma once
#include <QByteArray>
#include <QPair>
#include <QVector>

// Which stretches of the playing lesson were really watched. A stretch runs from the
// lesson's start or a jump to the next jump or the stop; only stretches longer than five
// seconds count, recorded in units of five seconds.
class WatchLog
{
public:
    // The player reported a second; jumped means a seek landed there.
    void played(int second, bool jumped);
    // Ends the current stretch at the last reported second and starts one at second.
    void closeSegment(int second);

    int position() const { return m_position; }
    // The player reported at least one second since the last finish. A lesson that ended
    // before that (an error while opening, say) has no position worth storing.
    bool reported() const { return m_reported; }
    const QVector<QPair<qint16, qint16>> &segments() const { return m_segments; }

    // Closes the last stretch and returns the watch record (lesson id, then every
    // (from, to) pair as big-endian int16), or nothing when no stretch counted; resets.
    QByteArray finish(const QByteArray &lessonId);
    // The record finish would return now, the stretch under way included; changes nothing.
    QByteArray snapshot(const QByteArray &lessonId) const;

private:
    static QByteArray encode(const QByteArray &lessonId, const QVector<QPair<qint16, qint16>> &segments);

    int m_position = 0;     // last second reported by the player
    int m_segmentStart = 0; // second the current stretch began
    bool m_reported = false;
    QVector<QPair<qint16, qint16>> m_segments;
};
