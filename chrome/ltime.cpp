/*
 * Shows a lesson's time as a label: setDuration picks the pattern that both halves of the text
 * share, and setPosition and a mouse release redraw the text through rewrite().
 */
#include "chrome/ltime.h"

#include <QMouseEvent>
#include <QTime>

namespace {
constexpr int kSecondsPerDay = 24 * 3600;
}

LTime::LTime(QWidget *parent)
    : QLabel(parent)
{
}

QString LTime::patternFor(int duration)
{
    if (duration < 60)
        return QStringLiteral("ss");
    if (duration < 600)
        return QStringLiteral("m:ss");
    if (duration < 3600)
        return QStringLiteral("mm:ss");
    return QStringLiteral("h:mm:ss");
}

// Negative input counts as 0. From 86400 seconds on, QTime cannot hold the value and the pattern
// is ignored: 90061 becomes 25:01:01.
QString LTime::format(int seconds, const QString &pattern)
{
    seconds = qMax(0, seconds);
    if (seconds < kSecondsPerDay)
        return QTime::fromMSecsSinceStartOfDay(seconds * 1000).toString(pattern);
    // Not a time of day any more: count the hours on.
    const QString rest = QTime::fromMSecsSinceStartOfDay((seconds % 3600) * 1000).toString(QStringLiteral("mm:ss"));
    return QString::number(seconds / 3600) + QLatin1Char(':') + rest;
}

void LTime::setDuration(int seconds)
{
    m_duration = seconds;
    m_format = patternFor(seconds);
}

void LTime::setPosition(int seconds)
{
    m_position = seconds;
    rewrite();
}

// With a duration of 754 and a position of 100 this writes 01:40/12:34, or -10:54/12:34 in
// remaining mode.
void LTime::rewrite()
{
    const QString d = format(m_duration, m_format);
    if (m_remaining)
        setText(QLatin1Char('-') + format(m_duration - m_position, m_format) + QLatin1Char('/') + d);
    else
        setText(format(m_position, m_format) + QLatin1Char('/') + d);
}

void LTime::mouseReleaseEvent(QMouseEvent *e)
{
    m_remaining = !m_remaining;
    rewrite();
    QLabel::mouseReleaseEvent(e);
}
