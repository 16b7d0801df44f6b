/*
 * Holds the library pages in one column and switches between them by hiding and showing. The
 * constructor makes only the courses list; createPages must run before the other pages can be
 * reached, and until then their pointers are null, which showCourses and showCourse test for.
 * Buttons on the pages lead to the show methods, except that the course page's back button goes
 * through the host. Deletions reported by the list and the course page are passed on to the
 * download queue.
 */
#include "library/wside.h"

#include <QPushButton>
#include <QVBoxLayout>

#include "chrome/bbutton.h"
#include "library/coursehost.h"
#include "library/scourse.h"
#include "library/scourses.h"
#include "library/sdownloads.h"
#include "settings/ssettings.h"

namespace {
constexpr int kSideMinimumWidth = 350;
} // namespace

WSide::WSide(CourseHost *host, QWidget *parent)
    : QFrame(parent)
    , m_host(host)
{
    setMinimumSize(kSideMinimumWidth, 0);
    // Size hints are ignored so that the pages cannot dictate the panel's size; the minimum width
    // of 350 still holds.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    setStyleSheet(QStringLiteral("WSide {background: #102}"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    m_courses = new SCourses(host, this);
    layout->addWidget(m_courses);
    connect(m_courses, &SCourses::listChanged, this, &WSide::showCourses);
    showCourses();
}

void WSide::createPages(DownloadQueue *queue)
{
    auto *layout = static_cast<QVBoxLayout *>(this->layout());
    // The downloads page has to come first, because the settings page is built with its queue.
    m_downloads = queue ? new SDownloads(queue, this) : new SDownloads(this);
    layout->addWidget(m_downloads);
    // The settings page loads the configuration and hands the night window to the queue.
    m_settings = new SSettings(m_downloads->queue(), this);
    layout->addWidget(m_settings);
    m_course = new SCourse(m_host, this);
    layout->addWidget(m_course);

    connect(m_courses->downloadsButton(), &QPushButton::clicked, this, &WSide::showDownloads);
    connect(m_courses->settingsButton(), &QPushButton::clicked, this, &WSide::showSettings);
    connect(m_downloads->backButton(), &QPushButton::clicked, this, &WSide::showCourses);
    connect(m_settings->backButton(), &QPushButton::clicked, this, &WSide::showCourses);
    // Files about to be deleted are let go by the queue first; a deleted course takes its
    // queue entries along.
    queue = m_downloads->queue();
    // The queue now comes from the downloads page, because the argument may have been null.
    connect(m_courses, &SCourses::releaseFile, queue, &DownloadQueue::releaseFile);
    connect(m_course, &SCourse::releaseFile, queue, &DownloadQueue::releaseFile);
    connect(m_courses, &SCourses::courseDeleted, queue, &DownloadQueue::removeCourse);
    CourseHost *host = m_host;
    connect(m_course->backButton(), &QPushButton::clicked, this, [host] { host->closeCourse(0, 0, QString()); });
}

void WSide::showCourses()
{
    // The constructor gets here before createPages, when three of these four are still null.
    for (QWidget *page : {static_cast<QWidget *>(m_courses), static_cast<QWidget *>(m_downloads),
                          static_cast<QWidget *>(m_settings), static_cast<QWidget *>(m_course)}) {
        if (page)
            page->hide();
    }
    m_courses->reload();
}

void WSide::showCourse(const QString &folder, const QJsonObject &info, const QJsonArray &data,
                       const QStringList &passedExams)
{
    m_courses->setUpdatesEnabled(false);
    m_courses->hide();
    for (QWidget *page : {static_cast<QWidget *>(m_downloads), static_cast<QWidget *>(m_settings)}) {
        if (page)
            page->hide();
    }
    if (m_course)
        m_course->showCourse(folder, info, data, passedExams);
}

void WSide::showDownloads()
{
    m_host->showLogo();
    m_courses->hide();
    if (m_downloads)
        m_downloads->show();
}

void WSide::showSettings()
{
    m_host->showLogo();
    m_courses->hide();
    if (m_downloads)
        m_downloads->hide();
    // Needs no null test: only createPages connects this slot, after making the page.
    m_settings->show();
}
