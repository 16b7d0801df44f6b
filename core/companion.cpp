/*
 * Keeps the student's listening record: pure arithmetic on heard stretches first, then the
 * database rows that hold it, then the progress figures built from both. HeardLog gathers seconds
 * during play into a Coverage, mergeCoverage joins that to the stored row, and lessonProgress
 * reads the row back to decide what is done and what is left. Coverage and the student's own mark
 * share one metas row, so a writer of either has to carry the other along.
 */
#include "core/companion.h"

#include <QSet>
#include <QSqlQuery>
#include <QVariant>
#include <QtEndian>

#include <algorithm>

#include "core/course.h"
#include "core/database.h"

// Rebuilds the list in one pass, which works because it is already sorted. With [0, 10) and [20,
// 30) stored, adding [10, 20) touches both: from drops to 0, to grows to 30, and the single
// stretch [0, 30) is left.
void Coverage::add(int from, int to)
{
    from = qMax(0, from);
    if (to <= from)
        return;
    QVector<Stretch> merged;
    merged.reserve(m_stretches.size() + 1);
    bool placed = false;
    for (const Stretch &s : qAsConst(m_stretches)) {
        if (s.second < from) {
            merged.append(s);
        } else if (s.first > to) {
            // The first stretch wholly past the new one fixes its place; by then from and to have
            // taken in whatever they touched.
            if (!placed) {
                merged.append({from, to});
                placed = true;
            }
            merged.append(s);
        } else {
            // Overlapping or touching: the new stretch swallows it.
            from = qMin(from, s.first);
            to = qMax(to, s.second);
        }
    }
    if (!placed)
        merged.append({from, to});
    m_stretches = merged;
}

void Coverage::add(const Coverage &other)
{
    for (const Stretch &s : other.m_stretches)
        add(s.first, s.second);
}

int Coverage::covered(int duration) const
{
    int sum = 0;
    for (const Stretch &s : m_stretches) {
        // A duration of 0 or less means the length is unknown here, so nothing is cut. With
        // duration 100, [50, 120) counts 50 and [120, 130) counts nothing.
        const int to = duration > 0 ? qMin(s.second, duration) : s.second;
        if (to > s.first)
            sum += to - s.first;
    }
    return sum;
}

QByteArray Coverage::encode() const
{
    QByteArray bytes;
    bytes.reserve(m_stretches.size() * 8);
    for (const Stretch &s : m_stretches) {
        char be[8];
        qToBigEndian<qint32>(s.first, be);
        qToBigEndian<qint32>(s.second, be + 4);
        bytes.append(be, 8);
    }
    return bytes;
}

Coverage Coverage::decode(const QByteArray &bytes)
{
    Coverage c;
    for (int i = 0; i + 8 <= bytes.size(); i += 8) {
        const qint32 from = qFromBigEndian<qint32>(bytes.constData() + i);
        const qint32 to = qFromBigEndian<qint32>(bytes.constData() + i + 4);
        // Going through add() sorts and joins the pairs again, so the class's ordering holds
        // whatever the row contained.
        c.add(from, to);
    }
    return c;
}

bool coverageDone(int covered, int duration)
{
    // Multiplying in 64 bits avoids both overflow and the rounding of a division: of 95 seconds,
    // 85 give 8500 against 8550 and fall short, while 86 give 8600 and pass. A lesson without a
    // duration is never done by listening.
    return duration > 0 && qint64(covered) * 100 >= qint64(duration) * kDonePercent;
}

LessonMark lessonMark(const Coverage &coverage, int duration, DoneMark mark)
{
    if (mark == DoneMark::MarkedDone)
        return LessonMark::Done;
    const int covered = coverage.covered(duration);
    // MarkedNotDone switches off only the share test, so a fully heard lesson with that mark still
    // shows as Partly.
    if (mark != DoneMark::MarkedNotDone && coverageDone(covered, duration))
        return LessonMark::Done;
    return covered > 0 ? LessonMark::Partly : LessonMark::None;
}

// Reports 10, 11, 12 and then a jump to 50 close [10, 12) and open a new stretch at 50. A stretch
// with a single report has no length yet and adds nothing.
void HeardLog::played(int second, bool jumped)
{
    if (m_start < 0 || jumped) {
        if (m_start >= 0)
            m_closed.add(m_start, m_last);
        m_start = second;
    } else if (second < m_last) {
        // The position went back without a jump being reported: what lies between was not
        // heard twice, and the stretch must not run backwards.
        m_closed.add(m_start, m_last);
        m_start = second;
    }
    m_last = second;
}

Coverage HeardLog::heard() const
{
    // Working on a copy leaves the stretch under way open, so this can be called in the middle of
    // play.
    Coverage c = m_closed;
    if (m_start >= 0)
        c.add(m_start, m_last);
    return c;
}

int rewindSeconds(qint64 away)
{
    // Longest break first; a break shorter than five minutes needs no reminder.
    static constexpr struct
    {
        qint64 after;
        int back;
    } kRewind[] = {{24 * 3600, 30}, {3600, 10}, {5 * 60, 3}};
    // The first match wins, hence the descending order: 7200 seconds away misses the day, meets
    // the hour and gives 10. A negative time, as after a clock change, gives 0.
    for (const auto &step : kRewind) {
        if (away >= step.after)
            return step.back;
    }
    return 0;
}

int rewoundPosition(int position, qint64 away)
{
    return qMax(0, position - rewindSeconds(away));
}

namespace companion {

const char *const kContinueSetting = "ccontinue";
const char *const kCoverageSetting = "ccoverage";
const char *const kRewindSetting = "crewind";
const char *const kSpeedSetting = "cspeed";

namespace {

// Returns false for a missing row and for a failed query alike, and then leaves the outputs
// untouched, so callers set their defaults beforehand. Either output may be null when it is not
// wanted.
bool readRow(const QByteArray &id, int key, qint64 *num, QByteArray *buf)
{
    QSqlQuery q;
    q.prepare(QStringLiteral("SELECT num, buf FROM metas WHERE id=? AND key=?"));
    q.addBindValue(id);
    q.addBindValue(key);
    if (!q.exec() || !q.next())
        return false;
    if (num)
        *num = q.value(0).toLongLong();
    if (buf)
        *buf = q.value(1).toByteArray();
    return true;
}

// Replaces the whole row, num and buf together; a caller changing one of them must read the other
// first and pass it back.
void writeRow(const QByteArray &id, int key, qint64 num, const QByteArray &buf)
{
    QSqlQuery q;
    q.prepare(QStringLiteral("REPLACE INTO metas (id, key, num, buf) VALUES (?, ?, ?, ?)"));
    q.addBindValue(id);
    q.addBindValue(key);
    q.addBindValue(num);
    // A null QByteArray would be bound as SQL NULL, so a non-null one takes its place.
    q.addBindValue(buf.isNull() ? QByteArray("") : buf);
    q.exec();
}

// Writes the table directly because Config::set() drops keys it does not know, and the keys used
// here are not among those it knows.
void writeConfig(const QString &key, const QString &value)
{
    QSqlQuery q;
    q.prepare(QStringLiteral("REPLACE INTO configs (key, val) VALUES (?, ?)"));
    q.addBindValue(key);
    q.addBindValue(value);
    q.exec();
}

const char *const kContinueKey = "cnext";

} // namespace

Coverage storedCoverage(const QByteArray &mid)
{
    QByteArray buf;
    return readRow(mid, kCoverageKey, nullptr, &buf) ? Coverage::decode(buf) : Coverage();
}

DoneMark storedMark(const QByteArray &mid)
{
    qint64 num = 0;
    if (!readRow(mid, kCoverageKey, &num, nullptr))
        return DoneMark::Heard;
    // Numbers other than 1 and 2 read as Heard, so an unexpected value leaves the decision to the
    // coverage.
    return num == 1 ? DoneMark::MarkedDone : num == 2 ? DoneMark::MarkedNotDone : DoneMark::Heard;
}

bool mergeCoverage(const QByteArray &mid, const Coverage &heard)
{
    if (mid.size() != kItemIdBytes || heard.isEmpty())
        return false;
    qint64 mark = 0;
    QByteArray buf;
    // Without a row, mark stays 0 and buf empty, which decode to Heard and no coverage. The mark
    // read here goes back unchanged with the merged stretches.
    readRow(mid, kCoverageKey, &mark, &buf);
    Coverage merged = Coverage::decode(buf);
    const Coverage before = merged;
    merged.add(heard);
    if (merged == before)
        return false;
    writeRow(mid, kCoverageKey, mark, merged.encode());
    return true;
}

void storeMark(const QByteArray &mid, DoneMark mark)
{
    if (mid.size() != kItemIdBytes)
        return;
    QByteArray buf;
    // Fetches the stretches so that replacing the row does not lose them.
    readRow(mid, kCoverageKey, nullptr, &buf);
    writeRow(mid, kCoverageKey, int(mark), buf);
}

QDateTime leftAt(const QByteArray &mid)
{
    qint64 num = 0;
    if (!readRow(mid, kLeftAtKey, &num, nullptr) || num <= 0)
        return QDateTime();
    return QDateTime::fromSecsSinceEpoch(num, Qt::UTC);
}

void storeLeftAt(const QByteArray &mid, const QDateTime &when)
{
    if (mid.size() != kItemIdBytes || !when.isValid())
        return;
    writeRow(mid, kLeftAtKey, when.toSecsSinceEpoch(), QByteArray());
}

int courseSpeed(const QByteArray &lid, const QByteArray &cid)
{
    // 0 is a valid slider value, so -1 stands for no choice; a stored number outside 0 to 15 is
    // treated the same way.
    qint64 num = -1;
    if (!readRow(lid + cid, kSpeedKey, &num, nullptr) || num < 0 || num > 15)
        return -1;
    return int(num);
}

void storeCourseSpeed(const QByteArray &lid, const QByteArray &cid, int value)
{
    if (lid.isEmpty() || cid.isEmpty() || value < 0 || value > 15)
        return;
    writeRow(lid + cid, kSpeedKey, value, QByteArray());
}

ContinueRecord continueRecord()
{
    ContinueRecord r;
    const QStringList parts = readConfigValue(QLatin1String(kContinueKey)).split(QLatin1Char(':'));
    // Hex digits never contain a colon, so a well-formed record splits into exactly three parts;
    // other text leaves the record invalid.
    if (parts.size() != 3)
        return r;
    r.lid = QByteArray::fromHex(parts[0].toLatin1());
    r.cid = QByteArray::fromHex(parts[1].toLatin1());
    r.mid = QByteArray::fromHex(parts[2].toLatin1());
    r.valid = !r.lid.isEmpty() && !r.cid.isEmpty() && r.mid.size() == kItemIdBytes;
    return r;
}

void storeContinue(const QByteArray &lid, const QByteArray &cid, const QByteArray &mid)
{
    if (lid.isEmpty() || cid.isEmpty() || mid.size() != kItemIdBytes)
        return;
    writeConfig(QLatin1String(kContinueKey),
                QString::fromLatin1(lid.toHex() + ':' + cid.toHex() + ':' + mid.toHex()));
    // The configs row holds one lesson for the whole program, while this row keeps one per course
    // and so outlasts playing another course.
    writeRow(lid + cid, kLastLessonKey, 0, mid);
}

QByteArray courseLastLesson(const QByteArray &lid, const QByteArray &cid)
{
    QByteArray buf;
    return readRow(lid + cid, kLastLessonKey, nullptr, &buf) && buf.size() == kItemIdBytes ? buf : QByteArray();
}

bool enabled(const char *setting)
{
    return readConfigValue(QLatin1String(setting)) != QLatin1String("0");
}

void setEnabled(const char *setting, bool on)
{
    writeConfig(QLatin1String(setting), on ? QStringLiteral("1") : QStringLiteral("0"));
}

} // namespace companion

CourseProgress courseProgress(const QJsonArray &content)
{
    return courseProgress(buildCourseContent(QString(), QJsonObject(), content, QStringList()).items);
}

CourseProgress courseProgress(const std::vector<std::shared_ptr<ContentItem>> &items)
{
    CourseProgress p;
    QSet<QByteArray> seen;
    for (const auto &item : items) {
        // A lesson listed twice in the content counts once, in the lesson total and in the time
        // left.
        if (item->kind != KindLesson || seen.contains(item->id))
            continue;
        seen.insert(item->id);
        ++p.lessons;
        const LessonProgress lesson = lessonProgress(*item);
        p.done += lesson.done ? 1 : 0;
        p.secondsLeft += lesson.secondsLeft;
    }
    return p;
}

LessonProgress lessonProgress(const ContentItem &lesson)
{
    const Coverage c = companion::storedCoverage(lesson.id);
    if (lessonMark(c, lesson.seconds, companion::storedMark(lesson.id)) == LessonMark::Done)
        return {true, 0};
    // A 600-second lesson with 200 heard leaves 400. The lower bound matters for a duration of 0,
    // where covered() counts uncut and the difference would turn negative.
    return {false, qMax(0, lesson.seconds - c.covered(lesson.seconds))};
}

LessonTitle lessonTitle(const QJsonArray &content, const QByteArray &mid)
{
    const CourseContent built = buildCourseContent(QString(), QJsonObject(), content, QStringList());
    for (const auto &item : built.items) {
        if (item->kind == KindLesson && item->id == mid)
            return {true, item->name, item->seconds};
    }
    return {};
}

// 3725 seconds give 1:02:05 and 65 give 01:05; a negative position shows as 00:00.
QString clockText(int seconds)
{
    seconds = qMax(0, seconds);
    const int h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
    if (h > 0)
        return QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, QLatin1Char('0')).arg(s, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(m, 2, 10, QLatin1Char('0')).arg(s, 2, 10, QLatin1Char('0'));
}
