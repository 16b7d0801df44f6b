// Items of the open course and the window's side of a playing lesson: gating, the chrome
// and keep-awake around the session's lesson reports, file removal.
#include <QApplication>
#include <QDateTime>
#include <QFile>

#include "chrome/dialogs.h"
#include "chrome/wfoot.h"
#include "chrome/wmain.h"
#include "core/course.h"
#include "core/errors.h"
#include "core/lessonsession.h"
#include "core/prefetch.h"
#include "core/syncrecord.h"
#include "library/scourse.h"
#include "library/scourses.h"
#include "library/wside.h"
#include "player/engine.h"
#include "views/merror.h"
#include "window/win.h"

// Does nothing for an empty item or while there is no course page, so callers may pass m_current
// without checking it first.
void Win::setItemCurrent(const std::shared_ptr<ContentItem> &item, bool current)
{
    if (item && m_side->course())
        m_side->course()->setCurrent(item.get(), current);
}

void Win::openItem(const std::shared_ptr<ContentItem> &item)
{
    // examActive() comes last because it does more than answer: it brings a hidden exam page back
    // and shows a notice. Opening the current item again returns before that.
    if (!item || item == m_current || (m_engine && m_engine->pendingJobs() > 1) || examActive())
        return;
    if (m_current) {
        setItemCurrent(m_current, false);
        m_current.reset();
    }
    // This stop does not wait, so the old lesson's stopped report may arrive after m_current
    // already holds the new item.
    stopPlayback(false, false);
    m_main->prepareLesson();

    // The gate is set even when the item is refused below; m_current then stays empty, so the same
    // item can be tried again. For an exam, openExam replaces the gate with the exam itself, which
    // is what examActive() watches.
    m_gate = item->gate;
    if (m_gate && !m_gate->passed) {
        m_main->showError(Error::ExamRequired);
        return;
    }
    m_current = item;
    setItemCurrent(item, true);

    switch (item->kind) {
    case KindLesson: {
        auto lesson = std::static_pointer_cast<LessonItem>(item);
        m_lastLesson = lesson;
        // Where the night's next lessons start from.
        storeLastPlayed(m_lid, m_cid, lesson->id, QDateTime::currentMSecsSinceEpoch());
        // Must precede the play calls, so the queue is suspended for this file before the session
        // starts on it.
        suspendDownloadsFor(*lesson);
        if (m_playFromStored)
            m_session->playFromStored(lesson);
        else
            m_session->play(lesson);
        break;
    }
    case KindExam:
        openExam(std::static_pointer_cast<ExamItem>(item));
        break;
    case KindText:
        m_main->showText(std::static_pointer_cast<TextItem>(item)->text);
        break;
    }
}

void Win::connectLessonSignals()
{
    connect(m_session, &LessonSession::starting, this, [this](const std::shared_ptr<LessonItem> &lesson) {
        setItemCurrent(lesson, true);
        lessonStarting();
    });
    connect(m_session, &LessonSession::started, this, [this](const std::shared_ptr<LessonItem> &lesson, int width, int height) {
        LessonInfo info;
        // The engine's duration wins once it is above zero; with 0 from the engine and 1800 stored
        // in the lesson, 1800 is used.
        info.duration = m_engine && m_engine->duration() > 0 ? m_engine->duration() : lesson->seconds;
        info.title = lesson->name;
        // Borrowed from the lesson, not copied: the pointer is good only as long as the lesson
        // lives.
        info.chapters = &lesson->chapters;
        info.picture = lesson->img;
        info.cover = m_lessonCover;
        lessonStarted(info, width, height);
        companionStarted(lesson);
    });
    connect(m_session, &LessonSession::stopped, this, [this](const std::shared_ptr<LessonItem> &lesson) {
        setItemCurrent(lesson, false);
        companionStopped();
        lessonStopped();
        // A late report for an earlier lesson must not clear the item opened since.
        if (m_current == lesson)
            m_current.reset();
        resumeDownloads();
        // The list shown after leaving the course offers the lesson where it really stopped.
        if (!m_courseOpen && m_side->courses()->isVisible() && companion::enabled(companion::kContinueSetting))
            m_side->courses()->reload();
    });
}

void Win::confirmRemoveFile(QWidget *parent, const std::shared_ptr<LessonItem> &lesson)
{
    if (!lesson)
        return;
    auto *message = new WMessage(parent);
    // The captured pointer keeps the lesson alive while the question is open.
    message->addAction(tr("Confirm"), [this, lesson] { removeLessonFiles(lesson); });
    message->setMessage(tr("Remove File?"), tr("Cancel"));
}

void Win::confirmRedownload(const std::shared_ptr<LessonItem> &lesson)
{
    if (!lesson)
        return;
    auto *message = new WMessage(this);
    message->addAction(tr("Confirm"), [this, lesson] {
        removeLessonFiles(lesson);
        openItem(lesson);
    });
    message->setMessage(tr("Remove File?"), tr("Cancel"));
}

// Compares with m_lastLesson because openItem clears m_current early: after a move to a text page,
// the lesson just left is still waited for here.
void Win::removeLessonFiles(const std::shared_ptr<LessonItem> &lesson)
{
    // The engine holds the file open while it plays: it lets go first.
    if (lesson == m_lastLesson)
        stopPlayback(true, false);
    releaseDownloadFiles(*lesson);
    for (const QString &path : lessonFilePaths(*lesson)) {
        QFile::remove(path);
        syncrecord::remove(path);
    }
}

void Win::showLogo()
{
    m_main->showIdle();
}
