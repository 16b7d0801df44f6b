/*
 * Builds the page of the open course and keeps its marks and progress current. showCourse turns
 * the course documents into a CourseContent, makes a widget for each item of a known kind and
 * finishes with updateCompanion, which sets the marks and sums the header's progress. What was
 * read per lesson stays in m_lessonProgress, so an update naming one lesson can reuse the rest.
 * Rows are looked up in the widget tree under m_content, which is null until the first showCourse.
 */
#include "library/scourse.h"

#include "chrome/elide.h"

#include "chrome/pageframe.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QSet>
#include <QScroller>
#include <QVBoxLayout>

#include "chrome/bbutton.h"
#include "core/companion.h"
#include "core/course.h"
#include "library/companionmarks.h"
#include "core/courselibrary.h"
#include "library/coursehost.h"
#include "library/wcontent.h"

namespace {

constexpr int kTitleElideWidth = 210;
constexpr int kBackIconSize = 18;
constexpr int kBackButtonSize = 30;
constexpr int kTitleGap = 3;
// Room below the last item, so it never sits on the window's edge.
constexpr int kContentBottomMargin = 10;

// The casts are unchecked, so an item's kind must agree with its real type. A kind without a
// widget gives null; both callers test for that and leave the item out of the page.
WContent *createItemWidget(const std::shared_ptr<ContentItem> &item, SCourse *page, QWidget *parent)
{
    switch (item->kind) {
    case KindLesson:
        return new WMedia(std::static_pointer_cast<LessonItem>(item), page, parent);
    case KindText:
        return new WText(std::static_pointer_cast<TextItem>(item), page, parent);
    case KindExam:
        return new WExam(std::static_pointer_cast<ExamItem>(item), page, parent);
    default:
        return nullptr;
    }
}

} // namespace

SCourse::SCourse(CourseHost *host, QWidget *parent)
    : QWidget(parent)
    , m_host(host)
    , m_course(std::make_unique<CourseContent>())
{
    auto *layout = pageColumn(this);
    setStyleSheet(QStringLiteral(
        "#name {font-size: 14px; color: #FFF}#time {font-size: 11px; color: #BBB}#desc {color: #DDD; font-size: 13px}"
        "WSegment > #head {}WSegment > #head > #name {color: #FFF; font-size: 15px; font-weight: bold}WSegment #desc {}"));

    auto *bar = pageHeader(this, layout, QMargins(15, 14, 10, 16));
    auto *header = bar->parentWidget();
    m_back = new BButton(QStringLiteral("side_on"), tr("Back to Courses"), kBackIconSize, kBackButtonSize, 0, 0,
                         header);
    bar->addWidget(m_back);
    bar->addSpacing(kTitleGap);
    m_title = pageTitle(QString(), bar);
    bar->addStretch();
    // The course's progress in short at the header's end, in full as its tool tip: a row of
    // its own would move every item of the page down.
    m_progress = new QLabel(header);
    m_progress->setObjectName(QStringLiteral("progress"));
    m_progress->setStyleSheet(QStringLiteral("color: #E8D8FF; font-size: 12px; font-weight: bold;"));
    m_progress->setContentsMargins(8, 0, 0, 0);
    m_progress->hide();
    bar->addWidget(m_progress);

    m_scroll = pageScroll(this, layout);
    m_scroll->setFocusPolicy(Qt::NoFocus);
}

// Defined here because the header only declares CourseContent: the unique_ptr needs the complete
// type to delete it.
SCourse::~SCourse() = default;

void SCourse::showCourse(const QString &folder, const QJsonObject &info, const QJsonArray &data,
                         const QStringList &passedExams)
{
    *m_course = buildCourseContent(folder, info, data, passedExams);

    setElidedText(m_title, m_course->info.name, kTitleElideWidth);

    // The old tree may still be handling the click that led here; it goes once that is done.
    if (QWidget *old = m_scroll->takeWidget())
        old->deleteLater();
    // From here on lookups search the new tree alone, although the old one may live until control
    // is back in the event loop.
    m_content = new QWidget;
    auto *layout = new QVBoxLayout(m_content);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, kContentBottomMargin);
    // Inside the page before the items are made, so they are measured in the page's fonts.
    m_scroll->setWidget(m_content);

    for (const CourseEntry &entry : m_course->entries) {
        if (entry.section) {
            auto *segment = new WSegment(entry.section, this, m_content);
            layout->addWidget(segment);
            for (const auto &item : entry.section->items) {
                if (WContent *w = createItemWidget(item, this, segment->body()))
                    segment->bodyLayout()->addWidget(w);
            }
        } else if (WContent *w = createItemWidget(entry.item, this, m_content)) {
            layout->addWidget(w);
        }
    }

    // Needs the lesson ids just built: with those of the course shown before, this course's own
    // files would count as left over.
    cleanLessonFiles(folder, m_course->lessonIds, [this](const QString &path) { emit releaseFile(path); });

    layout->addStretch();
    updateCompanion();
    show();
}

void SCourse::updateCompanion(const QByteArray &changedLesson)
{
    if (!m_content)
        return;
    const bool all = changedLesson.isEmpty();
    const bool coverage = companion::enabled(companion::kCoverageSetting);
    const QByteArray last = companion::courseLastLesson(m_host->courseLid(), m_host->courseCid());
    // Visits each row even when one lesson changed, since the last-played mark may have to leave
    // one row and appear on another. The third argument limits the reading of the record to the
    // rows concerned.
    for (WContent *w : m_content->findChildren<WContent *>()) {
        const bool isLesson = w->item()->kind == KindLesson;
        w->updateMarks(coverage, !last.isEmpty() && isLesson && w->item()->id == last,
                       all || (isLesson && w->item()->id == changedLesson));
    }
    if (all)
        m_lessonProgress.clear();
    // A lesson listed twice counts once, as its first place has it.
    QSet<QByteArray> seen;
    for (const auto &item : m_course->items) {
        if (item->kind != KindLesson || seen.contains(item->id))
            continue;
        seen.insert(item->id);
        // With lessons A, B and C stored and B changed, only B is read again, and insert replaces
        // its old value. After a full update has emptied the hash, none is found in it and so
        // every lesson is read.
        if (item->id == changedLesson || !m_lessonProgress.contains(item->id))
            m_lessonProgress.insert(item->id, lessonProgress(*item));
    }
    // Summed from zero on each call, so a replaced value cannot be counted twice.
    CourseProgress progress;
    for (const LessonProgress &lesson : qAsConst(m_lessonProgress)) {
        ++progress.lessons;
        progress.done += lesson.done ? 1 : 0;
        progress.secondsLeft += lesson.secondsLeft;
    }
    m_progress->setText(marks::progressShort(progress));
    m_progress->setToolTip(marks::progressText(progress));
    m_progress->setVisible(coverage && progress.lessons > 0);
}

// Compares the address of the item, not its id: another object with the same id, such as one from
// an earlier build, is not matched. Null is accepted and gives null.
WContent *SCourse::widgetFor(const ContentItem *item) const
{
    if (!m_content || !item)
        return nullptr;
    const QList<WContent *> widgets = m_content->findChildren<WContent *>();
    for (WContent *w : widgets) {
        if (w->item().get() == item)
            return w;
    }
    return nullptr;
}

void SCourse::setCurrent(const ContentItem *item, bool current)
{
    if (WContent *w = widgetFor(item))
        w->setCurrent(current);
}
