#pragma once
#include <QFrame>
#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

class CourseHost;
class DownloadQueue;
class SCourse;
class SCourses;
class SDownloads;
class SSettings;

// The panel beside (or below) the main area holding the library pages, one visible at a time.
class WSide : public QFrame
{
    Q_OBJECT
public:
    explicit WSide(CourseHost *host, QWidget *parent = nullptr);

    // Makes the downloads, settings and course pages (in that order) and wires their buttons.
    // The downloads page takes the queue over; without one it builds its own.
    void createPages(DownloadQueue *queue = nullptr);

    // Hides every page and reloads the courses list, which shows itself.
    void showCourses();
    // Replaces the list by the course page built from the documents.
    void showCourse(const QString &folder, const QJsonObject &info, const QJsonArray &data,
                    const QStringList &passedExams);

    SCourses *courses() const { return m_courses; }
    SCourse *course() const { return m_course; }
    SDownloads *downloads() const { return m_downloads; }
    SSettings *settings() const { return m_settings; }

private:
    void showDownloads();
    void showSettings();

    CourseHost *m_host;
    SCourses *m_courses;
    SDownloads *m_downloads = nullptr;
    SSettings *m_settings = nullptr;
    SCourse *m_course = nullptr;
};
