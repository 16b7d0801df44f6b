// Items of the open course and the bookkeeping of a playing lesson: gating, the controller's
// lesson signals, keep-awake, the resume position and the watch record.
#include <QApplication>
#include <QFile>
#include <QSqlQuery>
#include <QVariant>

#include "chrome/wfoot.h"
#include "chrome/wmain.h"
#include "library/course.h"
#include "library/scourse.h"
#include "library/wcontent.h"
#include "library/wside.h"
#include "player/decoder.h"
#include "views/merror.h"
#include "window/dialogs.h"
#include "window/requests.h"
#include "window/win.h"

namespace {
// Error code of an item behind a prerequisite exam that is not passed.
constexpr int kErrExamRequired = 5;
} // namespace

void Win::setItemCurrent(const std::shared_ptr<ContentItem> &item, bool current)
{
    if (item && m_side->course())
        m_side->course()->setCurrent(item.get(), current);
}

std::shared_ptr<LessonItem> Win::lessonFor(WMedia *widget) const
{
    return m_jobs.value(widget);
}

void Win::openItem(const std::shared_ptr<ContentItem> &item)
{
    if (!item || item == m_current || (m_decoder && m_decoder->pendingJobs() > 1) || examActive())
        return;
    if (m_current) {
        setItemCurrent(m_current, false);
        m_current.reset();
    }
    stopPlayback(false, false);
    m_main->prepareLesson();

    m_gate = item->gate;
    if (m_gate && !m_gate->passed) {
        m_main->showError(kErrExamRequired);
        return;
    }
    m_current = item;
    setItemCurrent(item, true);

    switch (item->kind) {
    case KindLesson: {
        auto lesson = std::static_pointer_cast<LessonItem>(item);
        m_lastLesson = lesson;
        auto *widget = qobject_cast<WMedia *>(m_side->course() ? m_side->course()->widgetFor(item.get()) : nullptr);
        if (!m_decoder || !widget)
            return;
        m_jobs.insert(widget, lesson);
        m_jobCourses.insert(widget, m_lid);
        suspendDownloadsFor(*lesson);
        m_decoder->play(widget, LessonRef{lesson->id, lesson->size, lesson->lowSize});
        break;
    }
    case KindExam:
        m_gate = std::static_pointer_cast<ExamItem>(item);
        // The exam page comes with the exams; until then the exam's description is shown.
        m_main->showText(QStringLiteral("<h2>") + item->name.toHtmlEscaped() + QStringLiteral("</h2>") + item->desc);
        break;
    case KindText:
        m_main->showText(std::static_pointer_cast<TextItem>(item)->text);
        break;
    }
}

void Win::connectLessonSignals()
{
    connect(m_decoder, &Decoder::Starting, this, [this](WMedia *widget) {
        setItemCurrent(lessonFor(widget), true);
        lessonStarting();
    });
    connect(m_decoder, &Decoder::Started, this, [this](WMedia *widget, int width, int height) {
        const auto lesson = lessonFor(widget);
        if (!lesson)
            return;
        LessonInfo info;
        info.duration = m_decoder->duration() > 0 ? m_decoder->duration() : lesson->seconds;
        info.title = lesson->name;
        info.chapters = &lesson->chapters;
        info.picture = lesson->img;
        lessonStarted(info, width, height);
    });
    connect(m_decoder, &Decoder::Playing, this, [this](int second, bool jumped) { m_watch.played(second, jumped); });
    connect(m_decoder, &Decoder::Stopped, this, [this](WMedia *widget) {
        const auto lesson = m_jobs.take(widget);
        const QByteArray lid = m_jobCourses.take(widget);
        if (lesson)
            finishLesson(lesson, lid);
    });
}

void Win::finishLesson(const std::shared_ptr<LessonItem> &lesson, const QByteArray &lid)
{
    setItemCurrent(lesson, false);
    lessonStopped();
    if (m_current == lesson)
        m_current.reset();

    // A lesson that never played a second (it failed while opening, offline say) keeps the
    // position saved before instead of losing it to 0.
    if (m_watch.reported()) {
        QSqlQuery resume;
        resume.prepare(QStringLiteral("REPLACE INTO metas (id, key, num) VALUES (?, 0, ?)"));
        resume.addBindValue(lesson->id);
        resume.addBindValue(m_watch.position());
        resume.exec();
    }

    const QByteArray record = m_watch.finish(lesson->id);
    if (!record.isEmpty())
        m_outbox->queueUpload(lid, Frame::WatchRecord, record);
    resumeDownloads();
}

bool Win::examActive()
{
    // Attempts are timed by the exam page, which comes with the exams; none can run yet.
    return false;
}

void Win::confirmRemoveFile(QWidget *parent, const std::shared_ptr<LessonItem> &lesson)
{
    if (!lesson)
        return;
    auto *message = new WMessage(parent);
    message->addAction(tr("Confirm"), [this, lesson] {
        if (lesson == m_lastLesson)
            stopPlayback(true, false);
        QDir folder(lesson->folder);
        releaseDownloadFiles(*lesson);
        QFile::remove(folder.filePath(lessonFileName(lesson->id, false)));
        QFile::remove(folder.filePath(lessonFileName(lesson->id, true)));
    });
    message->setMessage(tr("Remove File?"), tr("Cancel"));
}

void Win::showLogo()
{
    m_main->showIdle();
}
