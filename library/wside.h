#pragma once
#include <QFrame>
#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

class CourseHost;
class SCourse;
class SCourses;
class SPlaceholder;

// The panel beside (or below) the main area holding the library pages, one visible at a time.
class WSide : public QFrame
{
    Q_OBJECT
public:
    explicit WSide(CourseHost *host, QWidget *parent = nullptr);

    // Makes the downloads, settings and course pages (in that order) and wires their buttons.
    void createPages();

    // Hides every page and reloads the courses list, which shows itself.
    void showCourses();
    // Replaces the list by the course page built from the documents.
    void showCourse(const QString &folder, const QJsonObject &info, const QJsonArray &data,
                    const QStringList &passedExams);

    SCourses *courses() const { return m_courses; }
    SCourse *course() const { return m_course; }
    QWidget *downloads() const;
    QWidget *settings() const;

private:
    void showDownloads();
    void showSettings();

    CourseHost *m_host;
    SCourses *m_courses;
    // The downloads and settings pages are placeholders until their own pages exist.
    SPlaceholder *m_downloads = nullptr;
    SPlaceholder *m_settings = nullptr;
    SCourse *m_course = nullptr;
};
