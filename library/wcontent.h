#pragma once
#include <QFrame>
#include <QWidget>

#include <memory>

#include "core/companion.h"

class QLabel;
class QMenu;
class QVBoxLayout;
class SCourse;
struct ContentItem;
struct CourseSection;
struct ExamItem;
struct LessonItem;
struct TextItem;

// Header of a section: title and arrow; a click shows or hides the section's body.
class WSHead : public QWidget
{
    Q_OBJECT
public:
    WSHead(const QString &name, QWidget *body, QWidget *parent);

    bool expanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    QLabel *nameLabel() const { return m_name; }

signals:
    // A right click on the header: the section's menu at that point of the screen.
    void menuRequested(const QPoint &globalPos);

protected:
    void mouseReleaseEvent(QMouseEvent *e) override;

private:
    QWidget *m_body;
    QLabel *m_name;
    QLabel *m_arrow;
    bool m_expanded = false;
};

// A section: its header over a body holding the section's description and items. The
// header's menu queues every lesson of the section for the night downloads.
class WSegment : public QWidget
{
    Q_OBJECT
public:
    WSegment(const std::shared_ptr<CourseSection> &section, SCourse *page, QWidget *parent);

    // The section menu for the files as they are now (no entries when every file is complete).
    QMenu *buildMenu();

    WSHead *head() const { return m_head; }
    QWidget *body() const { return m_body; }
    QVBoxLayout *bodyLayout() const { return m_bodyLayout; }
    const std::shared_ptr<CourseSection> &section() const { return m_section; }

private:
    void showMenu(const QPoint &globalPos);

    std::shared_ptr<CourseSection> m_section;
    SCourse *m_page;
    WSHead *m_head;
    QWidget *m_body;
    QVBoxLayout *m_bodyLayout;
};

// One item of the content tree: numbered title, duration and kind icon, and a description
// that shows only while the item is the one open. A click asks the window to open it.
class WContent : public QFrame
{
    Q_OBJECT
public:
    WContent(const std::shared_ptr<ContentItem> &item, SCourse *page, QWidget *parent);

    const std::shared_ptr<ContentItem> &item() const { return m_item; }
    bool isCurrent() const;
    void setCurrent(bool current);

    QLabel *nameLabel() const { return m_name; }
    QLabel *timeLabel() const { return m_time; }
    QLabel *descLabel() const { return m_desc; }

    // The student's marks after the title: a lock while the item's exam is not passed, and
    // for a lesson its coverage (when shown) and whether it was the course's last played.
    // Without reread, the coverage shown stays as last read from the lesson's rows.
    void updateMarks(bool showCoverage, bool lastPlayed, bool reread = true);
    QLabel *lockMark() const { return m_lock; }
    QLabel *coverageMark() const { return m_coverage; }
    QLabel *lastMark() const { return m_last; }
    LessonMark shownMark() const { return m_shownMark; }

protected:
    void mouseReleaseEvent(QMouseEvent *e) override;

    SCourse *m_page;

private:
    std::shared_ptr<ContentItem> m_item;
    QLabel *m_name;
    QLabel *m_time = nullptr;
    QLabel *m_desc = nullptr;
    QLabel *m_lock = nullptr;
    QLabel *m_coverage = nullptr;
    QLabel *m_last = nullptr;
    LessonMark m_shownMark = LessonMark::None;
    QLabel *markLabel(const QString &name);
};

// A lesson; right click (or tap and hold) offers its file actions.
class WMedia : public WContent
{
    Q_OBJECT
public:
    WMedia(const std::shared_ptr<LessonItem> &lesson, SCourse *page, QWidget *parent);

    std::shared_ptr<LessonItem> lesson() const;
    QString folder() const { return m_folder; }

    // The lesson menu for the files as they are now; showMenu runs it modally.
    QMenu *buildMenu();
    void showMenu(const QPoint &globalPos);

protected:
    bool event(QEvent *e) override;

private:
    QString m_folder; // the course folder holding the lesson files
};

class WText : public WContent
{
    Q_OBJECT
public:
    WText(const std::shared_ptr<TextItem> &text, SCourse *page, QWidget *parent);
    std::shared_ptr<TextItem> text() const;
};

class WExam : public WContent
{
    Q_OBJECT
public:
    WExam(const std::shared_ptr<ExamItem> &exam, SCourse *page, QWidget *parent);
    std::shared_ptr<ExamItem> exam() const;
    bool passed() const;
    // Marks the item as passed (a check after its title); the window calls it when an attempt passes.
    void showPassed();
    QLabel *passedMark() const { return m_passedMark; }

private:
    QLabel *m_passedMark = nullptr;
};
