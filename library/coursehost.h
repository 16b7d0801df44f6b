#pragma once
#include <QByteArray>
#include <QString>

#include <memory>

class QNetworkAccessManager;
class QWidget;
struct ContentItem;
struct LessonItem;

// What the library pages ask of the main window. The window implements it; the pages hold a
// pointer to it for their whole life (the window outlives them). User-interface thread only.
class CourseHost
{
public:
    virtual ~CourseHost() = default;

    // Opens a course of the library (refresh, then the course page).
    virtual void openCourse(const QByteArray &lid, const QByteArray &cid) = 0;
    // Opens a course and plays one of its lessons from where it was left ("continue").
    virtual void continueLesson(const QByteArray &lid, const QByteArray &cid, const QByteArray &mid)
    {
        Q_UNUSED(mid);
        openCourse(lid, cid);
    }
    // Opens an item of the open course; the window applies the gating rules and may refuse.
    virtual void openItem(const std::shared_ptr<ContentItem> &item) = 0;
    // Leaves the open course; code 0 is the back button, which ends with the courses list.
    virtual void closeCourse(int code, int detail, const QString &text) = 0;
    // Asks "Remove File?" over parent and deletes both files of the lesson on confirmation.
    virtual void confirmRemoveFile(QWidget *parent, const std::shared_ptr<LessonItem> &lesson) = 0;
    // Queues the lesson's normal (0) or low-complexity (1) file for the open course.
    virtual void addToDownloads(const std::shared_ptr<LessonItem> &lesson, int variant) = 0;
    // True (after telling the user) while an exam attempt runs.
    virtual bool examActive() = 0;
    // Returns the main area to the logo view, for the pages that replace the library list.
    virtual void showLogo() = 0;

    virtual QNetworkAccessManager *network() const = 0;
    // Key of the open course; empty while none is open.
    virtual QByteArray courseLid() const = 0;
    virtual QByteArray courseCid() const = 0;
};
