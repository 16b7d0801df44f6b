// The night download queue seen from the window: "Add to Download List", and the queue's
// pause around playback and around deleting a lesson's files.
#include <QDir>

#include "core/config.h"
#include "core/downloadqueue.h"
#include "core/lessonsession.h"
#include "core/course.h"
#include "library/sdownloads.h"
#include "library/wside.h"
#include "window/win.h"

void Win::addToDownloads(const std::shared_ptr<LessonItem> &lesson, int variant)
{
    SDownloads *queue = m_side->downloads();
    if (!lesson || !queue || !m_courseOpen)
        return;
    const bool low = variant == 1;
    queue->addEntry(m_lid, m_cid, lesson->id, low, lessonVariant(*lesson, low).size, lesson->name);
}

void Win::suspendDownloadsFor(const LessonItem &lesson)
{
    SDownloads *queue = m_side->downloads();
    if (!queue)
        return;
    // The file the player is about to open: the session's rule picks it there too.
    queue->setSuspended(true, lessonFile(lesson, Config::instance()->vlow.load()).path);
}

void Win::resumeDownloads()
{
    // A lesson opened while another was stopping has its own job: the queue waits for it.
    SDownloads *queue = m_side->downloads();
    if (queue && m_session->activeJobs() == 0)
        queue->setSuspended(false, QString());
}

void Win::releaseDownloadFiles(const LessonItem &lesson)
{
    SDownloads *queue = m_side->downloads();
    if (!queue)
        return;
    for (const QString &path : lessonFilePaths(lesson))
        queue->queue()->releaseFile(path);
}
