#include "player/avclock.h"

#include <algorithm>

void AvClock::reset()
{
    m_spans.clear();
    m_written = 0;
    m_writtenEnd = 0;
    m_heardIndex = 0;
    m_deviceHolds = false;
    m_valid = false;
    m_knownStart = false;
    m_reported = false;
    m_lastReport = 0;
    // The pause state is the player's, not the lesson's: a seek while paused stays paused.
}

void AvClock::anchor(double media, double wall, double rate)
{
    m_anchorMedia = media;
    m_anchorWall = wall;
    m_rate = rate;
    m_valid = true;
}

void AvClock::start(double media, double wall)
{
    anchor(media, wall, m_freeRate);
    m_reported = false;
}

void AvClock::wrote(double media, double duration, qint64 frames)
{
    if (frames <= 0)
        return;
    m_spans.push_back({m_written, frames, media, duration / double(frames)});
    m_written += frames;
    m_writtenEnd = media + duration;
}

void AvClock::heard(qint64 held, double wall)
{
    if (m_frozen)
        return; // a suspended device reports nothing useful
    held = std::clamp<qint64>(held, 0, m_written);
    const qint64 index = m_written - held;
    m_heardIndex = index;
    if (held == 0) {
        if (!m_valid && m_written == 0 && !m_knownStart)
            return; // nothing heard yet since a seek: the clock starts with what comes
        // Everything written has been heard: from here the wall clock carries on from the end
        // of the sound (pictures after the sound ends, a device starved for a moment).
        if (m_deviceHolds || !m_valid)
            anchor(m_writtenEnd, wall, m_freeRate);
        m_spans.clear();
        m_deviceHolds = false;
        m_reported = false;
        return;
    }
    while (!m_spans.empty() && m_spans.front().first + m_spans.front().frames <= index)
        m_spans.pop_front();
    double media = m_writtenEnd;
    double perFrame = m_freeRate / m_sampleRate;
    if (!m_spans.empty()) {
        const Span &s = m_spans.front();
        media = s.media + double(std::max<qint64>(0, index - s.first)) * s.perFrame;
        perFrame = s.perFrame;
    }
    // The device's report moves in steps; the moment it moves is when it is exact.
    if (!m_reported || !m_deviceHolds || media != m_lastReport) {
        anchor(media, wall, perFrame * m_sampleRate);
        m_lastReport = media;
        m_reported = true;
    }
    m_deviceHolds = true;
}

void AvClock::setFreeRate(double rate, double wall)
{
    if (rate <= 0)
        return;
    if (rate != m_freeRate && m_valid && !m_frozen && !m_deviceHolds)
        anchor(now(wall), wall, rate);
    m_freeRate = rate;
}

void AvClock::freeze(double wall)
{
    if (m_frozen)
        return;
    if (m_valid)
        m_anchorMedia = now(wall);
    m_anchorWall = wall;
    m_frozen = true;
}

void AvClock::thaw(double wall)
{
    if (!m_frozen)
        return;
    m_frozen = false;
    m_anchorWall = wall;
}

double AvClock::now(double wall) const
{
    if (m_frozen)
        return m_anchorMedia;
    double media = m_anchorMedia + (wall - m_anchorWall) * m_rate;
    if (m_reported && m_deviceHolds)
        media = std::min(media, m_lastReport + kReportCap * m_rate);
    return media;
}
