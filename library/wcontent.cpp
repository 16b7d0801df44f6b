/*
 * Draws the parts of a course page: sections that fold open and shut, and entries for lessons,
 * texts and exams. The widgets share the course's items by shared pointer and keep state such as
 * "current" in the item itself. A left click on an entry hands its item to the CourseHost. Menus
 * are built anew for each showing from the files then on disk, with chosenFile deciding for
 * section and lesson alike which file counts, and a menu with nothing to offer is not opened.
 */
#include "library/wcontent.h"

#include "chrome/elide.h"

#include <QDir>
#include <QFileInfo>
#include <QGestureEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QTapAndHoldGesture>
#include <QTransform>
#include <QUrl>
#include <QVBoxLayout>

#include "core/config.h"
#include "core/lessonfile.h"
#include "core/course.h"
#include "core/richtext.h"
#include "library/companionmarks.h"
#include "library/coursehost.h"
#include "library/scourse.h"
#include "library/waction.h"
#include "platform/platform.h"

namespace {

// Titles are cut at these widths; the full name stays in the tool tip.
constexpr int kSectionNameWidth = 200;
constexpr int kItemNameWidth = 200;
constexpr int kArrowSize = 15;
constexpr int kKindIconSize = 12;
constexpr int kArrowTurnDegrees = 180;

// The file of a lesson that its menu and the queue work on: the variant of the one rule, its
// declared size, and how much of it is on disk.
struct ChosenFile
{
    bool low = false;
    qint64 size = 0;
    QFileInfo file;
    // A missing file, or a folder of that name, counts as 0 bytes. QFileInfo may cache what it has
    // read, so a ChosenFile is meant for one use and not for keeping.
    qint64 length() const { return file.isFile() ? file.size() : 0; }
};

// The quality setting is read at each call, so a change of it counts from the next menu on.
ChosenFile chosenFile(const LessonItem &lesson, const QString &folder)
{
    ChosenFile c;
    const LessonFile file = lessonFile(lesson, Config::instance()->vlow.load(), folder);
    c.low = file.low;
    c.size = file.size;
    c.file = QFileInfo(file.path);
    return c;
}

// The html is the caller's frame around course text made resource free (resourceFreeRichText):
// a label's document would read any picture or style sheet it names from disk.
QLabel *descriptionLabel(const QString &html, QWidget *parent)
{
    auto *label = new QLabel(html, parent);
    label->setObjectName(QStringLiteral("desc"));
    label->setTextFormat(Qt::RichText);
    label->setWordWrap(true);
    // Links in course documents go through the browser, and only http and https do (the
    // platform layer refuses anything else).
    label->setOpenExternalLinks(false);
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    QObject::connect(label, &QLabel::linkActivated, label,
                     [](const QString &link) { Platform::openWebUrl(QUrl(link)); });
    return label;
}

} // namespace

// ---------------------------------------------------------------------------------------
// WSHead

WSHead::WSHead(const QString &name, QWidget *body, QWidget *parent)
    : QWidget(parent)
    , m_body(body)
{
    setObjectName(QStringLiteral("head"));
    setCursor(Qt::PointingHandCursor);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(15, 15, 15, 0);
    layout->setSpacing(0);

    m_name = new QLabel(this);
    m_name->setObjectName(QStringLiteral("name"));
    setElidedText(m_name, name, kSectionNameWidth);
    layout->addWidget(m_name);
    layout->addStretch();

    m_arrow = new QLabel(this);
    m_arrow->setContentsMargins(0, 0, 10, 0);
    layout->addWidget(m_arrow);
    // Comes last because it uses both the body and the arrow label. It also gives the arrow its
    // first picture; sections start closed.
    setExpanded(false);
}

void WSHead::setExpanded(bool expanded)
{
    m_expanded = expanded;
    m_body->setVisible(expanded);
    // Loaded afresh each time, so the half turn is always made from the upright picture and never
    // adds up over several clicks.
    QPixmap arrow = QIcon(QStringLiteral(":/img/arrow.svg")).pixmap(kArrowSize, kArrowSize);
    if (expanded && !arrow.isNull())
        arrow = arrow.transformed(QTransform().rotate(kArrowTurnDegrees));
    m_arrow->setPixmap(arrow);
}

// The head knows nothing of the section's lessons, so for a right click it only passes on the
// global position and WSegment shows the menu.
void WSHead::mouseReleaseEvent(QMouseEvent *e)
{
    if (e->button() == Qt::LeftButton)
        setExpanded(!m_expanded);
    else if (e->button() == Qt::RightButton)
        emit menuRequested(e->globalPos());
}

// ---------------------------------------------------------------------------------------
// WSegment

WSegment::WSegment(const std::shared_ptr<CourseSection> &section, SCourse *page, QWidget *parent)
    : QWidget(parent)
    , m_section(section)
    , m_page(page)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_body = new QWidget(this);
    m_bodyLayout = new QVBoxLayout(m_body);
    m_bodyLayout->setContentsMargins(0, 7, 0, 7);
    m_bodyLayout->setSpacing(0);
    if (hasDescription(section->desc)) {
        QLabel *desc = descriptionLabel(QStringLiteral("<div style='line-height: 1.1;'>") + resourceFreeRichText(section->desc)
                                            + QStringLiteral("</div>"),
                                        m_body);
        desc->setContentsMargins(15, 0, 15, 7);
        m_bodyLayout->addWidget(desc);
    }

    // The head hides the body in its constructor, so the body has to exist first. The order on
    // screen comes from the two addWidget calls below, head above body.
    m_head = new WSHead(section->name, m_body, this);
    layout->addWidget(m_head);
    layout->addWidget(m_body);
    connect(m_head, &WSHead::menuRequested, this, &WSegment::showMenu);
}

// The caller gets a menu that may have no actions and has to delete it; until then the section is
// its parent.
QMenu *WSegment::buildMenu()
{
    auto *menu = new QMenu(this);
    menu->setStyleSheet(libraryMenuStyle());
    // The lessons whose chosen file is not complete, as their own menus would offer them.
    std::vector<std::pair<std::shared_ptr<LessonItem>, bool>> missing;
    for (const auto &item : m_section->items) {
        // This test is what makes the static cast below valid: items of other kinds are not
        // LessonItems.
        if (item->kind != KindLesson)
            continue;
        auto lesson = std::static_pointer_cast<LessonItem>(item);
        const ChosenFile chosen = chosenFile(*lesson, lesson->folder);
        // With a declared size of 500, a file of 200 bytes or none at all is listed and one of 500
        // is not. A declared size of 0 never gets a lesson listed.
        if (chosen.length() < chosen.size)
            missing.emplace_back(lesson, chosen.low);
    }
    if (missing.empty() || !m_page)
        return menu;
    CourseHost *host = m_page->host();
    auto *add = new WAction(tr("Add Section to Download List"), menu);
    // The lambda holds its own copy of the list, whose shared pointers keep the lessons alive. The
    // variant (1 for low, 0 otherwise) is the one found when the menu was built, even if the
    // setting changes while it is open.
    connect(add, &QAction::triggered, this, [host, missing] {
        for (const auto &lesson : missing)
            host->addToDownloads(lesson.first, lesson.second ? 1 : 0);
    });
    menu->addAction(add);
    return menu;
}

void WSegment::showMenu(const QPoint &globalPos)
{
    // exec runs its own event loop, in which this section can be deleted and its menu with it. The
    // QPointer is then null and the delete below does nothing. No member may be used after exec
    // for the same reason.
    QPointer<QMenu> menu = buildMenu();
    if (!menu->actions().isEmpty())
        menu->exec(globalPos);
    delete menu.data();
}

// ---------------------------------------------------------------------------------------
// WContent

WContent::WContent(const std::shared_ptr<ContentItem> &item, SCourse *page, QWidget *parent)
    : QFrame(parent)
    , m_page(page)
    , m_item(item)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(15, 6, 15, 6);
    layout->setSpacing(0);

    auto *top = new QWidget(this);
    top->setCursor(Qt::PointingHandCursor);
    auto *row = new QHBoxLayout(top);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    m_name = new QLabel(top);
    // setCurrent addresses the title by this name to make it bold.
    m_name->setObjectName(QStringLiteral("name"));
    // The number is part of the text to be cut and uses some of its width: item 3 named Optics
    // shows as "3. Optics".
    setElidedText(m_name, QString::number(item->number) + QStringLiteral(". ") + item->name, kItemNameWidth, item->name);
    row->addWidget(m_name);
    row->addStretch();

    // A length of 0 seconds gives no time label at all, so the icon follows the stretch directly.
    if (item->seconds != 0) {
        m_time = new QLabel(durationText(item->seconds), top);
        m_time->setObjectName(QStringLiteral("time"));
        m_time->setContentsMargins(3, 2, 0, 0);
        row->addWidget(m_time);
    }
    auto *icon = new QLabel(top);
    icon->setPixmap(QIcon(item->icon()).pixmap(kKindIconSize, kKindIconSize));
    row->addWidget(icon);
    layout->addWidget(top);

    if (hasDescription(item->desc)) {
        // Only the course's own text goes through resourceFreeRichText. The frame with its style
        // element is put around the result, so the link colour does not depend on what that call
        // lets through.
        m_desc = descriptionLabel(QStringLiteral("<style>A {color: #FF0}</style><div style='line-height: 1.1;'>")
                                      + resourceFreeRichText(item->desc) + QStringLiteral("</div>"),
                                  this);
        m_desc->setContentsMargins(0, 5, 0, 0);
        // A description shows only while its entry is the current one; setCurrent switches it.
        m_desc->hide();
        layout->addWidget(m_desc);
    }
}

bool WContent::isCurrent() const
{
    return m_item->current;
}

// Changes this entry alone, so whoever moves the mark must also call it with false on the previous
// one. The flag lies in the shared item, where isCurrent reads it; an empty style sheet takes the
// highlight off again.
void WContent::setCurrent(bool current)
{
    m_item->current = current;
    setStyleSheet(current ? QStringLiteral("QFrame {background: #233} #name {font-weight: bold}") : QString());
    if (m_desc)
        m_desc->setVisible(current);
}

// Each new mark goes directly after the title and pushes earlier ones along. In updateMarks
// coverage is made before last, so the row reads title, last, coverage.
QLabel *WContent::markLabel(const QString &name)
{
    QWidget *top = m_name->parentWidget();
    auto *label = new QLabel(top);
    label->setObjectName(name);
    label->setContentsMargins(3, 0, 3, 0); // a gap on either side, whatever the direction
    if (auto *row = qobject_cast<QBoxLayout *>(top->layout()))
        row->insertWidget(row->indexOf(m_name) + 1, label);
    return label;
}

void WContent::updateMarks(bool showCoverage, bool lastPlayed, bool reread)
{
    // Read each time: passing the exam opens the gate without a rebuild of the page.
    if (m_item->locked() && !m_lock) {
        // Made when the item is first found locked and then kept; an item that was never locked
        // has no such label.
        m_lock = markLabel(QStringLiteral("lock"));
        m_lock->setPixmap(marks::lock());
        m_lock->setToolTip(tr("Locked"));
    }
    if (m_lock)
        m_lock->setVisible(m_item->locked());
    // Texts and exams end here: the lock is the only one of these marks they can have.
    if (m_item->kind != KindLesson)
        return;
    if (!m_coverage) {
        m_coverage = markLabel(QStringLiteral("coverage"));
        m_last = markLabel(QStringLiteral("last"));
        m_last->setPixmap(marks::lastPlayed());
        m_last->setToolTip(tr("Last Played"));
        // m_shownMark has not been worked out yet on the first call, so the stored values are read
        // whatever the caller asked for.
        reread = true;
    }
    // Without reread the last result is shown again and the store is not asked. A caller that has
    // changed coverage or marks must therefore pass true.
    if (reread)
        m_shownMark = lessonMark(companion::storedCoverage(m_item->id), m_item->seconds, companion::storedMark(m_item->id));
    m_coverage->setPixmap(marks::coverage(m_shownMark));
    // Indexed by the value of LessonMark, so the order here must follow that enum, and a new value
    // there needs a tip here.
    static const char *const kMarkTips[] = {QT_TR_NOOP("Not Watched"), QT_TR_NOOP("Partly Watched"), QT_TR_NOOP("Watched")};
    m_coverage->setToolTip(tr(kMarkTips[int(m_shownMark)]));
    m_coverage->setVisible(showCoverage);
    m_last->setVisible(lastPlayed);
}

void WContent::mouseReleaseEvent(QMouseEvent *e)
{
    if (e->button() == Qt::LeftButton)
        m_page->host()->openItem(m_item);
}

// ---------------------------------------------------------------------------------------
// WMedia

WMedia::WMedia(const std::shared_ptr<LessonItem> &lesson, SCourse *page, QWidget *parent)
    : WContent(lesson, page, parent)
    , m_folder(lesson->folder)
{
    // Qt sends gesture events only to widgets that asked for the gesture; without this the Gesture
    // case in event() would not be reached.
    grabGesture(Qt::TapAndHoldGesture);
}

// The cast holds because the constructor accepts nothing but a LessonItem.
std::shared_ptr<LessonItem> WMedia::lesson() const
{
    return std::static_pointer_cast<LessonItem>(item());
}

QMenu *WMedia::buildMenu()
{
    const std::shared_ptr<LessonItem> lesson = this->lesson();
    const ChosenFile chosen = chosenFile(*lesson, m_folder);
    const bool low = chosen.low;
    const QFileInfo &file = chosen.file;
    const qint64 length = chosen.length();
    const qint64 size = chosen.size;

    auto *menu = new QMenu(this);
    menu->setStyleSheet(libraryMenuStyle());
    CourseHost *host = m_page->host();
    // This test and the one for deleting are independent. Of 500 declared bytes, 200 on disk offer
    // both actions, no file offers only the download, and all 500 offer only the deletion.
    if (length < size) {
        auto *add = new WAction(tr("Add to Download List"), menu);
        connect(add, &QAction::triggered, this, [host, lesson, low] { host->addToDownloads(lesson, low ? 1 : 0); });
        menu->addAction(add);
    }
    if (file.isFile()) {
        auto *remove = new WAction(tr("Delete File"), menu);
        // Becomes null if this entry is deleted, so the host is not left with a dangling pointer.
        QPointer<WMedia> self = this;
        connect(remove, &QAction::triggered, this, [host, lesson, self] { host->confirmRemoveFile(self, lesson); });
        menu->addAction(remove);
    }
    if (companion::enabled(companion::kCoverageSetting)) {
        // The student's word outranks what was heard, either way.
        const bool done = shownMark() == LessonMark::Done;
        auto *mark = new WAction(done ? tr("mark as not done") : tr("mark as done"), menu);
        QPointer<SCourse> page = m_page;
        const QByteArray mid = lesson->id;
        // Stores the opposite of what was shown when the menu was built: done becomes
        // MarkedNotDone, while partly watched and not watched both become MarkedDone. The mark is
        // stored even if the page has gone; only the update is then left out.
        connect(mark, &QAction::triggered, this, [page, mid, done] {
            companion::storeMark(mid, done ? DoneMark::MarkedNotDone : DoneMark::MarkedDone);
            if (page)
                page->updateCompanion();
        });
        menu->addAction(mark);
    }
    return menu;
}

void WMedia::showMenu(const QPoint &globalPos)
{
    QPointer<QMenu> menu = buildMenu();
    // A complete file of a lesson offered in one variant only can leave nothing to offer.
    if (!menu->actions().isEmpty())
        menu->exec(globalPos);
    delete menu.data();
}

// Handles releases itself and does not pass them to WContent, whose mouseReleaseEvent would open
// the item too. A disabled entry answers neither clicks nor holds.
bool WMedia::event(QEvent *e)
{
    switch (e->type()) {
    case QEvent::MouseButtonRelease: {
        if (!isEnabled())
            return false;
        auto *me = static_cast<QMouseEvent *>(e);
        if (me->button() == Qt::LeftButton) {
            m_page->host()->openItem(item());
            return true;
        }
        if (me->button() == Qt::RightButton) {
            showMenu(me->globalPos());
            return true;
        }
        return false;
    }
    case QEvent::Gesture: {
        if (!isEnabled())
            return false;
        auto *hold = static_cast<QTapAndHoldGesture *>(
            static_cast<QGestureEvent *>(e)->gesture(Qt::TapAndHoldGesture));
        // gesture() gives null when the event carries no tap and hold. Only the start of the hold
        // opens the menu, so its later states do not open it again. The hot spot is in global
        // coordinates, as showMenu expects.
        if (hold && hold->state() == Qt::GestureStarted) {
            showMenu(hold->hotSpot().toPoint());
            return true;
        }
        return false;
    }
    default:
        return WContent::event(e);
    }
}

// ---------------------------------------------------------------------------------------
// WText, WExam

WText::WText(const std::shared_ptr<TextItem> &text, SCourse *page, QWidget *parent)
    : WContent(text, page, parent)
{
}

std::shared_ptr<TextItem> WText::text() const
{
    return std::static_pointer_cast<TextItem>(item());
}

WExam::WExam(const std::shared_ptr<ExamItem> &exam, SCourse *page, QWidget *parent)
    : WContent(exam, page, parent)
{
    // An exam passed before the page was built gets its mark at once; for one passed later,
    // showPassed has to be called.
    if (exam->passed)
        showPassed();
}

// Can be called again without adding a second mark. It leaves the exam item alone: passed() reads
// the flag there and not the presence of this label.
void WExam::showPassed()
{
    if (m_passedMark)
        return;
    // The passed icon of the exam page's feature line, in its green, right after the title.
    m_passedMark = new QLabel(QString(QChar(0xE004)), nameLabel()->parentWidget());
    m_passedMark->setObjectName(QStringLiteral("passed"));
    m_passedMark->setStyleSheet(QStringLiteral("color: #098; font-size: 13px"));
    m_passedMark->setContentsMargins(0, 0, 5, 0);
    if (auto *row = qobject_cast<QBoxLayout *>(nameLabel()->parentWidget()->layout()))
        row->insertWidget(row->indexOf(nameLabel()) + 1, m_passedMark);
}

std::shared_ptr<ExamItem> WExam::exam() const
{
    return std::static_pointer_cast<ExamItem>(item());
}

bool WExam::passed() const
{
    return exam()->passed;
}
