/*
 * Supplies the time source, the display texts, the scoring and the stored failure time that an
 * exam attempt relies on. Chosen option indexes go through correctCount and percent to a score,
 * and together with the ids from questionIds they become the result record. A failure time written
 * by storeFailure comes back through lastFailure, and retakeRemaining turns it into the seconds
 * left to wait. The functions keep no state between calls; what must last is in the metas table.
 */
#include "core/exam.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonObject>
#include <QSqlQuery>
#include <QTime>
#include <QTimer>
#include <QVariant>

#include <algorithm>

#include "core/course.h"

namespace {

// Countdowns tick once a second; the timers need no precision finer than that.
constexpr int kTickMs = 1000;
constexpr qint64 kSecondsPerDay = 24 * 60 * 60;
constexpr int kMinutesPerHour = 60;
constexpr int kMinutesPerDay = 24 * 60;
// The feature label separates its features by this many spaces (kept by pre-wrap).
constexpr int kFeatureGap = 5;
constexpr QChar kRightToLeftMark(0x200F);
// Icon characters of the application font.
constexpr QChar kIconClock(0xE000);
constexpr QChar kIconPrerequisite(0xE001);
constexpr QChar kIconMark(0xE002);
constexpr QChar kIconRetake(0xE003);
constexpr QChar kIconPassed(0xE004);

QString examText(const char *key)
{
    return QCoreApplication::translate("MExam", key);
}

QString feature(const QString &spanStart, QChar icon, const QString &text)
{
    return spanStart + icon + QLatin1Char(' ') + text + QStringLiteral("</span>");
}

bool isHexDigits(const QString &text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F')))
            return false;
    }
    return true;
}

} // namespace

TimerTicks::TimerTicks(QObject *parent)
    : TickSource(parent)
    , m_timer(new QTimer(this))
{
    // The timer is only configured here; no tick comes before start().
    m_timer->setInterval(kTickMs);
    m_timer->setTimerType(Qt::VeryCoarseTimer);
    connect(m_timer, &QTimer::timeout, this, &TickSource::tick);
}

void TimerTicks::start()
{
    m_timer->start();
}

void TimerTicks::stop()
{
    m_timer->stop();
}

bool TimerTicks::isActive() const
{
    return m_timer->isActive();
}

qint64 ExamClock::now() const
{
    return QDateTime::currentSecsSinceEpoch();
}

TickSource *ExamClock::makeTicks(QObject *parent) const
{
    return new TimerTicks(parent);
}

const ExamClock *ExamClock::system()
{
    static const ExamClock clock;
    return &clock;
}

namespace Exam {

QString countdownText(qint64 seconds)
{
    seconds = std::max<qint64>(seconds, 0);
    // QTime covers less than 24 hours: 86399 gives 23:59:59, while 86400 would be an invalid time
    // and an empty text.
    if (seconds < kSecondsPerDay)
        return QTime::fromMSecsSinceStartOfDay(int(seconds * 1000)).toString(QStringLiteral("hh:mm:ss"));
    // No time of day any more: the hours count on, as the footer's time label does.
    const QString rest = QTime::fromMSecsSinceStartOfDay(int(seconds % 3600 * 1000)).toString(QStringLiteral("mm:ss"));
    // For example, 90061 seconds gives 25 hours and a rest of 61 seconds, shown as 25:01:01.
    return QString::number(seconds / 3600) + QLatin1Char(':') + rest;
}

QString retakeWaitText(int minutes)
{
    if (minutes <= kMinutesPerHour)
        return examText("%1 minutes").arg(minutes);
    // The division drops the remainder, so 90 minutes reads as 1 hours; exactly 1440 still reads
    // as 24 hours.
    if (minutes <= kMinutesPerDay)
        return examText("%1 hours").arg(minutes / kMinutesPerHour);
    return examText("%1 days").arg(minutes / kMinutesPerDay);
}

QString featureLine(const ExamItem &exam)
{
    static const QString plain = QStringLiteral("<span style='white-space: nowrap'>");
    QStringList features;
    if (exam.passed)
        features << feature(QStringLiteral("<span style='white-space: nowrap; color: #098;'>"), kIconPassed, examText("Passed"));
    if (exam.preq)
        features << feature(QStringLiteral("<span style='white-space: nowrap; color: #B05;'>"), kIconPrerequisite,
                            examText("Prerequisite of the following content"));
    // Negative values behave as 0 everywhere (no mark, no limit, no wait), so they show as 0 does.
    if (exam.mark > 0)
        features << feature(plain, kIconMark, examText("Minimum correct percentage: %1").arg(exam.mark));
    if (exam.minutes > 0)
        features << feature(plain, kIconClock, examText("Exam length: %1 minutes").arg(exam.minutes));
    if (exam.wait > 0)
        features << feature(plain, kIconRetake, examText("Retake after: %1").arg(retakeWaitText(exam.wait)));
    if (features.isEmpty())
        return QString();
    // pre-wrap keeps the run of spaces between features, and nowrap on each span keeps a feature
    // from being split across lines.
    return QStringLiteral("<div style='white-space: pre-wrap; line-height: 1.3; text-align: center'>") + kRightToLeftMark
           + features.join(QString(kFeatureGap, QLatin1Char(' '))) + QStringLiteral("</div>");
}

QByteArray questionId(const QJsonValue &question)
{
    const QString hex = jsonString(jsonObject(question).value(QLatin1String("_id")));
    // QByteArray::fromHex skips characters that are not hexadecimal, so the digits are checked
    // first; otherwise a malformed id could decode to fewer bytes.
    if (hex.size() != kQuestionIdBytes * 2 || !isHexDigits(hex))
        return QByteArray();
    return QByteArray::fromHex(hex.toLatin1());
}

QVector<QByteArray> questionIds(const QJsonArray &questions)
{
    QVector<QByteArray> ids;
    ids.reserve(questions.size());
    // An unusable id is kept as an empty entry, so that index i still means the same question here
    // and in the chosen options.
    for (const QJsonValue &q : questions)
        ids.append(questionId(q));
    return ids;
}

int correctCount(const QVector<int> &chosen)
{
    return int(std::count(chosen.begin(), chosen.end(), 0));
}

int percent(int correct, int count)
{
    if (count <= 0)
        return 100; // nothing to get wrong; the reference server counts such a result as passed too
    const qint64 c = std::max(correct, 0);
    // Adding half the divisor before dividing rounds to nearest: 2 of 3 is (400 + 3) / 6 = 67, and
    // 1 of 8 is (200 + 8) / 16 = 13. The 64-bit type keeps the product from overflowing.
    return int((c * 200 + count) / (2 * qint64(count)));
}

QByteArray resultRecord(const QByteArray &examId, int correct, const QVector<QByteArray> &ids, const QVector<int> &chosen)
{
    QByteArray record = examId;
    // The cap affects the record alone; percent works with the full count.
    record.append(char(quint8(std::clamp(correct, 0, kMaxCorrect))));
    const int n = std::min(ids.size(), chosen.size());
    for (int i = 0; i < n; ++i) {
        // This drops unanswered questions (-1) too. Each entry must be exactly 13 bytes, since the
        // record carries no separators or lengths.
        if (chosen.at(i) < 0 || chosen.at(i) > 255 || ids.at(i).size() != kQuestionIdBytes)
            continue;
        record.append(ids.at(i));
        record.append(char(quint8(chosen.at(i))));
    }
    return record;
}

qint64 lastFailure(const QByteArray &examId)
{
    QSqlQuery q;
    q.prepare(QStringLiteral("SELECT num FROM metas WHERE id=? AND key=0"));
    q.addBindValue(examId);
    // A failed query also counts as no failure; with 0 as the last time, retakeRemaining normally
    // comes out far below zero and no wait applies.
    if (!q.exec() || !q.next())
        return 0;
    return q.value(0).toLongLong();
}

bool storeFailure(const QByteArray &examId, qint64 when)
{
    QSqlQuery q;
    // The key 0 must match the one lastFailure reads.
    q.prepare(QStringLiteral("REPLACE INTO metas (id, key, num) VALUES (?, 0, ?)"));
    q.addBindValue(examId);
    q.addBindValue(when);
    return q.exec();
}

qint64 retakeRemaining(int waitMinutes, qint64 last, qint64 now)
{
    // Zero or less means a retake is allowed. ExamRun stores a back-dated time when the server
    // names the wait: with 60 minutes configured and 600 seconds left it stores now - 3000, and
    // this gives 3600 - 3000 = 600 again.
    return qint64(std::max(waitMinutes, 0)) * 60 + last - now;
}

} // namespace Exam
