#pragma once
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>
#include <QWidget>

#include <memory>

#include "core/companion.h"

class BButton;
class CourseHost;
class QLabel;
class QScrollArea;
class WContent;
struct ContentItem;
// Kept out of this header: chrome/wslider.h has a Chapter of its own, and every moc'd header
// of the widgets library meets in one translation unit.
struct CourseContent;

// The open course: header with the back button and title, then the content tree.
class SCourse : public QWidget
{
    Q_OBJECT
public:
    explicit SCourse(CourseHost *host, QWidget *parent = nullptr);
    ~SCourse() override;

    // Builds the page from the course documents, cleans the folder of files of lessons the
    // course no longer has, and shows the page.
    void showCourse(const QString &folder, const QJsonObject &info, const QJsonArray &data,
                    const QStringList &passedExams);

    CourseHost *host() const { return m_host; }
    BButton *backButton() const { return m_back; }
    QLabel *titleLabel() const { return m_title; }
    QWidget *contentWidget() const { return m_content; }
    // The sections and items of the current build (empty before the first).
    const CourseContent &content() const { return *m_course; }

    // The widget showing an item of the current build, or none.
    WContent *widgetFor(const ContentItem *item) const;
    // Highlights the item the window opened (or clears it); harmless for unknown items.
    void setCurrent(const ContentItem *item, bool current);

    // Reads the student's record again: the items' marks and the course's progress. The
    // window calls it when a lesson starts, when what was heard was saved and when an exam
    // was passed. Given a lesson (what was heard of it was saved, every few seconds while it
    // plays), only that lesson's rows are read again.
    void updateCompanion(const QByteArray &changedLesson = QByteArray());
    QLabel *progressLabel() const { return m_progress; }
signals:
    // A lesson file is about to be deleted by the clean-up: whatever writes it lets go first.
    void releaseFile(const QString &path);

private:
    CourseHost *m_host;
    BButton *m_back;
    QLabel *m_title;
    QLabel *m_progress;
    QScrollArea *m_scroll;
    QWidget *m_content = nullptr;
    std::unique_ptr<CourseContent> m_course;
    // Each lesson's part of the progress as last read, by lesson id (user-interface thread).
    QHash<QByteArray, LessonProgress> m_lessonProgress;
};
