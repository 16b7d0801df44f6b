#pragma once
#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QFrame>
#include <QWidget>

#include "core/companion.h"

class BButton;
class CourseHost;
class QLabel;
class QMenu;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class SCourses;

// The title a course is shown by: its name, or "New Course" before its first refresh.
QString courseTitle(const QString &name);

// One course of the library list: title, description, folder size, and its context menu.
class WCourse : public QWidget
{
    Q_OBJECT
public:
    WCourse(const QByteArray &lid, const QByteArray &cid, const QString &path, const QByteArray &infoJson,
            SCourses *page, QWidget *parent);

    QByteArray lid() const { return m_lid; }
    QByteArray cid() const { return m_cid; }
    QString name() const { return m_name; }
    QString path() const { return m_path; }
    QLabel *nameLabel() const { return m_nameLabel; }
    QPushButton *sizeButton() const { return m_size; }
    // The course's progress (lessons done of lessons, time left); hidden when not shown.
    QLabel *progressLabel() const { return m_progress; }

    // The context menu, built fresh; showMenu runs it modally.
    QMenu *buildMenu();
    void showMenu(const QPoint &globalPos);

    // The menu's actions.
    void openSupportPage();
    void openDownloadPage();
    void showStorageLocation();
    void changeStorageLocation();
    void confirmDeleteFiles();
    void confirmDeleteCourse();

protected:
    bool event(QEvent *e) override;

private:
    SCourses *m_page;
    QByteArray m_lid, m_cid;
    QString m_path;
    QString m_name;
    QJsonObject m_info;
    QLabel *m_nameLabel;
    QLabel *m_progress;
    QPushButton *m_size;
};

// The lesson to continue, above the list: course, lesson and where it stopped; a click opens
// the course and plays the lesson from there.
class WContinue : public QFrame
{
    Q_OBJECT
public:
    WContinue(const companion::ContinueRecord &record, const QString &course, const LessonTitle &lesson,
              SCourses *page, QWidget *parent);
    QLabel *textLabel() const { return m_text; }
    const companion::ContinueRecord &record() const { return m_record; }

protected:
    bool event(QEvent *e) override;

private:
    SCourses *m_page;
    companion::ContinueRecord m_record;
    QLabel *m_text;
};

// The library list: header with the page title and its buttons, then one entry per course,
// the most recently opened first.
class SCourses : public QWidget
{
    Q_OBJECT
public:
    explicit SCourses(CourseHost *host, QWidget *parent = nullptr);

    // Rebuilds the list from the database; returns how many courses it lists.
    int reload();

    CourseHost *host() const { return m_host; }
    BButton *downloadsButton() const { return m_downloads; }
    BButton *settingsButton() const { return m_settings; }
    QPushButton *addButton() const { return m_add; }
    QList<WCourse *> entries() const;
    // The lesson to continue, or none.
    WContinue *continueEntry() const;

    // Opens the "Add Course" dialog.
    void showAddCourse();

signals:
    // The library changed (a course was added or removed): the sidebar shows the list again.
    void listChanged();
    // "Delete Files" is about to delete a lesson file: whatever writes it lets go first.
    void releaseFile(const QString &path);
    // "Delete Course" removed a course from the library.
    void courseDeleted(const QByteArray &lid, const QByteArray &cid);

private:
    CourseHost *m_host;
    QScrollArea *m_scroll;
    QWidget *m_list = nullptr;
    BButton *m_downloads;
    BButton *m_settings;
    QPushButton *m_add;
};
