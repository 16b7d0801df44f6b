/*
 * Answers each CourseHost request by adding to a public list or counter, which a test reads after
 * driving a page. Only closeCourse acts back, on the side bar if the test has set one. The queries
 * give fixed answers: no exam, no network manager, empty course ids.
 */
#pragma once
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

#include "core/course.h"
#include "library/coursehost.h"
#include "library/wside.h"

// Stands in for the main window: records what the library pages ask of it. Leaving a course
// ends with the courses list, as the window does.
class RecordingHost : public CourseHost
{
public:
    struct Download
    {
        std::shared_ptr<LessonItem> lesson;
        int variant;
    };

    QList<QPair<QByteArray, QByteArray>> openedCourses;
    QList<std::shared_ptr<ContentItem>> openedItems;
    QList<Download> downloads;
    // The parent is held weakly and reads as null once that widget is destroyed, while the shared
    // pointer keeps the lesson alive.
    QList<QPair<QPointer<QWidget>, std::shared_ptr<LessonItem>>> removals;
    QList<QByteArray> continued; // lid + cid + mid of every "continue" click
    int closes = 0;
    int logos = 0;
    QPointer<WSide> side;

    void openCourse(const QByteArray &lid, const QByteArray &cid) override { openedCourses.append({lid, cid}); }
    void openItem(const std::shared_ptr<ContentItem> &item) override { openedItems.append(item); }
    void continueLesson(const QByteArray &lid, const QByteArray &cid, const QByteArray &mid) override
    {
        continued.append(lid + cid + mid);
    }
    void closeCourse(int, int, const QString &) override
    {
        ++closes;
        // Null until a test sets it, and again once the side bar is destroyed; the close is
        // counted either way.
        if (side)
            side->showCourses();
    }
    void confirmRemoveFile(QWidget *parent, const std::shared_ptr<LessonItem> &lesson) override
    {
        removals.append({parent, lesson});
    }
    void addToDownloads(const std::shared_ptr<LessonItem> &lesson, int variant) override
    {
        downloads.append({lesson, variant});
    }
    bool examActive() override { return false; }
    void showLogo() override { ++logos; }
    QNetworkAccessManager *network() const override { return nullptr; }
    QByteArray courseLid() const override { return QByteArray(); }
    QByteArray courseCid() const override { return QByteArray(); }
};
