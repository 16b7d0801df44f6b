// What the media controls know and the checks on what they ask, the same with or without a bus.
#include "platform/mediakeys.h"

#include <QStringList>
#include <QtGlobal>

#include <cmath>

namespace {
constexpr qint64 kMicroseconds = 1000000; // MPRIS counts time in microseconds
// Longer than any lesson; bounds what a desktop control sends before any arithmetic on it.
constexpr qint64 kLongestUs = qint64(1000) * 3600 * kMicroseconds;
} // namespace

QString MediaKeys::statusText() const
{
    switch (m_status) {
    case Status::Playing:
        return QStringLiteral("Playing");
    case Status::Paused:
        return QStringLiteral("Paused");
    case Status::Stopped:
        break;
    }
    return QStringLiteral("Stopped");
}

QString MediaKeys::trackId() const
{
    if (m_track.title.isEmpty())
        return QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack");
    return QStringLiteral("/org/veltorin/lesson/") + QString::number(m_trackNumber);
}

void MediaKeys::setStatus(Status status)
{
    if (status == m_status)
        return;
    m_status = status;
    announce({QStringLiteral("PlaybackStatus"), QStringLiteral("CanPlay"), QStringLiteral("CanPause"), QStringLiteral("CanSeek")});
}

void MediaKeys::setTrack(const Track &track)
{
    m_track = track;
    if (!track.title.isEmpty())
        ++m_trackNumber;
    m_position = 0;
    announce({QStringLiteral("Metadata")});
}

void MediaKeys::setPosition(int second, bool jumped)
{
    m_position = qMax(0, second);
    // Desktops interpolate the position from the rate; only a jump is worth a word.
    if (jumped)
        sendSeeked();
}

void MediaKeys::setRate(double rate)
{
    if (qFuzzyCompare(rate, m_rate))
        return;
    m_rate = rate;
    announce({QStringLiteral("Rate")});
}

void MediaKeys::setVolume(double volume)
{
    if (qFuzzyCompare(volume + 1, m_volume + 1))
        return;
    m_volume = volume;
    announce({QStringLiteral("Volume")});
}

void MediaKeys::seekBy(qint64 offsetUs)
{
    if (m_status == Status::Stopped)
        return;
    const qint64 target = qMax<qint64>(0, m_position * kMicroseconds + qBound(-kLongestUs, offsetUs, kLongestUs));
    // Past the end MPRIS asks for the next track, and a lesson has none.
    if (target > kLongestUs || (m_track.seconds > 0 && target > m_track.seconds * kMicroseconds))
        return;
    emit seekRequested(int((target + kMicroseconds / 2) / kMicroseconds));
}

void MediaKeys::seekTo(const QString &trackId, qint64 positionUs)
{
    // A position meant for an earlier lesson, or outside this one, is ignored, as MPRIS asks.
    if (m_status == Status::Stopped || trackId != this->trackId() || positionUs < 0 || positionUs > kLongestUs
        || (m_track.seconds > 0 && positionUs > m_track.seconds * kMicroseconds))
        return;
    emit seekRequested(int((positionUs + kMicroseconds / 2) / kMicroseconds));
}

void MediaKeys::requestRate(double rate)
{
    if (std::isnan(rate))
        return;
    // A rate of 0 is MPRIS's way of asking for a pause.
    if (rate <= 0) {
        if (m_status == Status::Playing)
            emit playPauseRequested();
        return;
    }
    emit rateRequested(qBound(kMinimumRate, rate, kMaximumRate));
}

void MediaKeys::requestVolume(double volume)
{
    if (!std::isnan(volume))
        emit volumeRequested(qBound(0.0, volume, 1.0));
}
