// The student's own record around the lessons: "continue" from the courses page, the band of
// what was heard beside the seek slider, the course page's marks, the speed kept per course
// and the smart rewind after a long pause. None of it changes what the lessons do otherwise.
#include "chrome/wfoot.h"
#include "chrome/wgain.h"
#include "chrome/wmain.h"
#include "chrome/wslider.h"
#include "core/companion.h"
#include "core/course.h"
#include "core/lessonsession.h"
#include "library/scourse.h"
#include "library/wside.h"
#include "player/engine.h"
#include "window/win.h"

namespace {
// The controller's mode for a jump backwards (the key table's Left uses it too).
constexpr SeekMode kSeekBack = SeekMode::Back;
} // namespace

void Win::connectCompanion()
{
    connect(m_session, &LessonSession::coverageChanged, this, [this](const QByteArray &mid) {
        if (m_courseOpen && m_side->course())
            m_side->course()->updateCompanion(mid);
    });
    // A speed the student chooses belongs to the open course; a restored or toggled one does not.
    connect(m_main->foot()->rate()->slider(), &QSlider::valueChanged, this, [this](int v) {
        if (!m_settingSpeed && m_courseOpen && companion::enabled(companion::kSpeedSetting))
            companion::storeCourseSpeed(m_lid, m_cid, v);
    });
}

void Win::continueLesson(const QByteArray &lid, const QByteArray &cid, const QByteArray &mid)
{
    if (m_courseOpen)
        return;
    m_continueMid = mid;
    openCourse(lid, cid);
    // A course that could not open leaves nothing to play.
    if (!m_courseOpen)
        m_continueMid.clear();
}

void Win::openContinuedLesson()
{
    const QByteArray mid = m_continueMid;
    m_continueMid.clear();
    if (mid.isEmpty() || !m_courseOpen || !m_side->course())
        return;
    for (const auto &item : m_side->course()->content().items) {
        if (item->kind == KindLesson && item->id == mid) {
            m_playFromStored = true;
            openItem(item);
            m_playFromStored = false;
            return;
        }
    }
}

void Win::companionStarted(const std::shared_ptr<LessonItem> &lesson)
{
    m_pausedAt = QDateTime();
    m_bandOn = companion::enabled(companion::kCoverageSetting);
    m_bandBase = m_bandOn ? companion::storedCoverage(lesson->id) : Coverage();
    updateBand();
    if (m_courseOpen && m_side->course())
        m_side->course()->updateCompanion();
    if (m_courseOpen && companion::enabled(companion::kSpeedSetting)) {
        const int stored = companion::courseSpeed(m_lid, m_cid);
        m_settingSpeed = true;
        m_main->foot()->rate()->step(stored < 0 ? WRate::kNormalValue : stored, false);
        m_settingSpeed = false;
    }
}

void Win::companionPaused(bool paused)
{
    if (paused) {
        m_pausedAt = m_session->now();
        return;
    }
    const QDateTime pausedAt = m_pausedAt;
    m_pausedAt = QDateTime();
    if (!pausedAt.isValid() || !companion::enabled(companion::kRewindSetting))
        return;
    const int back = rewindSeconds(pausedAt.secsTo(m_session->now()));
    if (back > 0)
        seek(qMax(0, position() - back), kSeekBack);
}

void Win::companionStopped()
{
    m_pausedAt = QDateTime();
    m_bandOn = false;
    m_main->foot()->seekSlider()->setCovered({});
}

void Win::updateBand()
{
    if (!m_bandOn)
        return;
    Coverage band = m_bandBase;
    band.add(m_session->heardNow());
    m_main->foot()->seekSlider()->setCovered(band.stretches());
}

void Win::toggleCourseSpeed()
{
    WRate *rate = m_main->foot()->rate();
    const int now = rate->slider()->value();
    int target = WRate::kNormalValue;
    if (now == WRate::kNormalValue) {
        const int stored = m_courseOpen ? companion::courseSpeed(m_lid, m_cid) : -1;
        if (stored < 0 || stored == WRate::kNormalValue)
            return;
        target = stored;
    }
    m_settingSpeed = true;
    rate->step(target, false);
    m_settingSpeed = false;
}
