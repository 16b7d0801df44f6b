// Opening a course: the core's opening (refresh request, limits, storing) seen from the
// window, pointing the session at the course, the course page and the course's pictures.
#include <QApplication>
#include <QDateTime>
#include <QDir>

#include "chrome/wmain.h"
#include "views/mtext.h"
#include "core/errors.h"
#include "core/course.h"
#include "core/courseopener.h"
#include "core/lessonsession.h"
#include "core/passedexams.h"
#include "library/wside.h"
#include "player/engine.h"
#include "core/pictures.h"
#include "core/refresh.h"
#include "window/win.h"

void Win::openCourse(const QByteArray &lid, const QByteArray &cid)
{
    if (m_courseOpen)
        return;
    m_courseOpen = true;
    setCursor(Qt::WaitCursor);
    m_side->setEnabled(false);
    m_main->showLoading(0, QString());
    paintNow();

    m_lid = lid;
    m_cid = cid;
    m_opener->open(lid, cid);
}

void Win::refreshOpenCourse()
{
    // Leaving the course quietly lets the opening run again from the top for the same key.
    if (!m_courseOpen || examActive())
        return;
    stopPlayback(false, false);
    setItemCurrent(m_current, false);
    m_current.reset();
    m_gate.reset();
    m_courseOpen = false;
    openCourse(m_lid, m_cid);
}

void Win::courseOpened(const CourseOpening &opening)
{
    if (opening.code != 0) {
        finishOpening(opening.code, 0, QString());
        return;
    }
    const CourseRow &row = opening.row;
    const CourseDocuments &docs = opening.docs;
    m_courseFolder = QDir(row.path);
    m_courseFolder.mkpath(QStringLiteral("data"));
    if (opening.offlineError != 0)
        m_main->showError(Error::Offline, opening.offlineError);

    stopPlayback(true, false);
    m_session->setCourse(row.lid, downloadBase(row.lid, row.cid, docs.info));
    m_session->setCourseCid(row.cid);
    paintNow();
    m_side->showCourse(m_courseFolder.absolutePath(), docs.info, docs.data, readPassedExams(row.lid, row.cid));
    finishOpening(0, 0, QString());

    const CourseInfo info = readCourseInfo(docs.info);
    const QString picture = info.img;
    const QString dataFolder = courseDataFolder(m_courseFolder.absolutePath());
    setMediaCourse(info.name, dataFolder, picture);
    m_pictures->setCourseFolder(m_courseFolder.absolutePath());
    // Lessons and text pages of this course may be opened before its picture has arrived.
    m_main->prepareCourse(dataFolder, picture);
    m_pictures->fetchImage(picture, [this, dataFolder] { m_main->coursePictureArrived(dataFolder); });
    m_pictures->fetchItemImages(docs.data);
    touchCourse(row.lid, row.cid, QDateTime::currentMSecsSinceEpoch());
    openContinuedLesson();
}

void Win::finishOpening(int code, int detail, const QString &text)
{
    paintNow();
    if (code != 0) {
        m_continueMid.clear();
        m_main->showError(code, detail, text);
        m_courseOpen = false;
        // A course page left from an earlier opening (a retry that failed) would otherwise
        // stay with no course behind it and a back button with nothing to leave.
        m_side->showCourses();
    }
    setCursor(Qt::ArrowCursor);
    m_side->setEnabled(true);
    paintNow();
}
