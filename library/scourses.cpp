/*
 * Builds the courses list: an entry to continue the last lesson when there is one, then an entry
 * for each row of the courses table, or a hint when the table is empty. SCourses::reload makes the
 * whole list anew, and the entries gather their texts, progress and folder size while they are
 * constructed. A click goes through the page to the CourseHost. The delete commands work from
 * copied keys and a guarded page pointer, and tell the rest of the program through the page's
 * signals.
 */
#include "library/scourses.h"

#include "chrome/elide.h"

#include <QApplication>
#include <QClipboard>
#include <QFrame>
#include <QGestureEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScroller>
#include <QSqlQuery>
#include <QTapAndHoldGesture>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "core/urls.h"
#include "core/lessonsession.h"
#include "library/companionmarks.h"
#include "chrome/bbutton.h"
#include "chrome/svgiconengine.h"
#include "core/course.h"
#include "library/coursehost.h"
#include "core/courselibrary.h"
#include "library/folderchooser.h"
#include "library/waction.h"
#include "chrome/pageframe.h"
#include "library/waddcourse.h"
#include "platform/platform.h"
#include "chrome/dialogs.h"
#include "core/refresh.h"
#include "core/richtext.h"

namespace {

// Widths at which titles are cut; the full text stays in the tool tip.
constexpr int kNameElideWidth = 220;
// Header buttons: 18-pixel icons on 30-pixel buttons.
constexpr int kHeaderIconSize = 18;
constexpr int kHeaderButtonSize = 30;
// Whole mebibytes: the size text rounds down.
constexpr int kMebibyteShift = 20;
// The list is reloaded a moment after a removal, once the confirming dialog has gone.
constexpr int kReloadDelayMs = 1;

// The resources carry no "add" picture; drawn in the style of the other header icons.
const QByteArray kAddIconSvg =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"24\" viewBox=\"0 0 24 24\">"
    "<g fill=\"none\" stroke=\"#FFF\" stroke-width=\"2\" stroke-linecap=\"round\">"
    "<path d=\"M12 4.5 V19.5 M4.5 12 H19.5\"/></g></svg>";

// Turns angle brackets, ampersands and double quotes into entities, so a name or path containing
// them is displayed as written where a message is read as rich text.
QString escaped(const QString &text)
{
    return text.toHtmlEscaped();
}

} // namespace

// A free function has no tr() of its own, so the context is named here; the list entries, the
// continue entry and the folder message share this one translation.
QString courseTitle(const QString &name)
{
    // A course added by its key has no documents until it is first opened.
    return name.isEmpty() ? QCoreApplication::translate("WCourse", "New Course") : name;
}

// ---------------------------------------------------------------------------------------
// WCourse

WCourse::WCourse(const QByteArray &lid, const QByteArray &cid, const QString &path, const QByteArray &infoJson,
                 SCourses *page, QWidget *parent)
    : QWidget(parent)
    , m_page(page)
    , m_lid(lid)
    , m_cid(cid)
    , m_path(path)
{
    setObjectName(QStringLiteral("course"));
    // The parsed document is kept as a member because openDownloadPage later takes the access
    // segment from it; the constructor itself needs just the plain fields read from it.
    m_info = parseCourseInfo(infoJson);
    const CourseInfo info = readCourseInfo(m_info);
    m_name = info.name;

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);

    m_nameLabel = new QLabel(this);
    m_nameLabel->setCursor(Qt::PointingHandCursor);
    m_nameLabel->setStyleSheet(QStringLiteral("font-size: 15px; font-weight:bold;"));
    setElidedText(m_nameLabel, courseTitle(m_name), kNameElideWidth);
    layout->addWidget(m_nameLabel);

    auto *desc = new QLabel(this);
    // Shown at every start: a description naming a local file must not make each start read it.
    desc->setText(QStringLiteral("<div style='font-size: 14px; line-height: 1.1; color: #999;'>")
                  + resourceFreeRichText(info.desc) + QStringLiteral("</div>"));
    desc->setTextFormat(Qt::RichText);
    // Without text interaction the label ignores the mouse, so a click on the description travels
    // up to the entry and opens the course.
    desc->setTextInteractionFlags(Qt::NoTextInteraction);
    desc->setContentsMargins(0, 0, 0, 0);
    desc->setWordWrap(true);
    // A course added by its key has no description yet; an empty label would still take a line.
    desc->setVisible(hasDescription(info.desc));
    layout->addWidget(desc);

    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch();
    m_progress = new QLabel(this);
    m_progress->setObjectName(QStringLiteral("progress"));
    m_progress->setStyleSheet(QStringLiteral("font-size: 12px; color: #C8F;"));
    // Index 0 places the progress before the stretch added above: it sits at the left end of the
    // row, and the size button, added last, at the right.
    row->insertWidget(0, m_progress);
    {
        // Only a course that was refreshed has a lesson list to count.
        const CourseRow stored = readCourseRow(lid, cid);
        // Counted from the stored lesson list, not from the files in the folder. When there are no
        // lessons the label still gets its text but stays hidden.
        const CourseProgress progress = courseProgress(parseCourseContent(stored.data));
        m_progress->setText(marks::progressText(progress));
        m_progress->setVisible(progress.lessons > 0 && companion::enabled(companion::kCoverageSetting));
    }
    // The sum is in bytes: 5767168 bytes, which is 5.5 mebibytes, shows as 5MB, and anything below
    // 1048576 bytes as 0MB.
    m_size = new QPushButton(QStringLiteral("%1MB").arg(folderFilesSize(m_path) >> kMebibyteShift), this);
    m_size->setContentsMargins(0, 0, 0, 0);
    m_size->setStyleSheet(QStringLiteral("font-size: 13px; font-weight:bold; color: #999;"));
    m_size->setToolTip(m_path);
    m_size->setCursor(Qt::PointingHandCursor);
    const QString folder = m_path;
    connect(m_size, &QPushButton::clicked, this, [folder] { Platform::openFolder(folder); });
    row->addWidget(m_size);
    layout->addLayout(row);

    // Has Qt deliver a long press to event() as a gesture, where it opens the same menu as a right
    // click.
    grabGesture(Qt::TapAndHoldGesture);
}

// Mouse releases and gestures are decided here and do not reach QWidget::event, which is what
// normally drops mouse input for a disabled widget; that is why both cases test isEnabled
// themselves. Returning true ends the event at this entry, while false leaves it to be offered to
// the parent. Everything else keeps the default handling.
bool WCourse::event(QEvent *e)
{
    switch (e->type()) {
    case QEvent::MouseButtonRelease: {
        // The sidebar is disabled while a course opens; a click then must not start another.
        if (!isEnabled())
            return false;
        auto *me = static_cast<QMouseEvent *>(e);
        if (me->button() == Qt::LeftButton) {
            m_page->host()->openCourse(m_lid, m_cid);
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
        auto *ge = static_cast<QGestureEvent *>(e);
        if (auto *hold = static_cast<QTapAndHoldGesture *>(ge->gesture(Qt::TapAndHoldGesture))) {
            // One hold passes through several states; reacting to the first alone opens one menu
            // per hold.
            if (hold->state() == Qt::GestureStarted) {
                // The hot spot is already in global coordinates, like the position of a right
                // click, so it needs no mapping.
                showMenu(hold->hotSpot().toPoint());
                return true;
            }
        }
        return false;
    }
    default:
        return QWidget::event(e);
    }
}

// The entry is both the menu's parent and the receiver of its actions, so when the entry is
// deleted the menu and the connections go with it.
QMenu *WCourse::buildMenu()
{
    auto *menu = new QMenu(this);
    menu->setStyleSheet(libraryMenuStyle());
    // Takes a member function of WCourse without parameters, so a new command needs one such
    // method and one line below. The lines' order is the order in the menu.
    const auto add = [this, menu](const QString &text, void (WCourse::*slot)()) {
        auto *action = new WAction(text, menu);
        connect(action, &QAction::triggered, this, slot);
        menu->addAction(action);
    };
    add(tr("Support Page"), &WCourse::openSupportPage);
    add(tr("Download Page"), &WCourse::openDownloadPage);
    add(tr("Show Storage Location"), &WCourse::showStorageLocation);
    add(tr("Change Storage Location"), &WCourse::changeStorageLocation);
    add(tr("Delete Files"), &WCourse::confirmDeleteFiles);
    add(tr("Delete Course"), &WCourse::confirmDeleteCourse);
    return menu;
}

// exec runs an event loop of its own, and the chosen action runs inside it, possibly with a reload
// that disposes of this entry. Nothing after exec should therefore use the entry's members. The
// guarded pointer turns null if the menu was deleted meanwhile, and deleting null does nothing.
void WCourse::showMenu(const QPoint &globalPos)
{
    QPointer<QMenu> menu = buildMenu();
    menu->exec(globalPos);
    // An action may have removed this entry's list already; the menu goes with it then.
    delete menu.data();
}

// The keys are raw bytes and go into the address as hex digits, two for each byte: the bytes 0A FF
// become 0aff. The slash between the keys is added here, while the one before the first comes with
// supportUrl.
void WCourse::openSupportPage()
{
    Platform::openWebUrl(QUrl(supportUrl() + QString::fromLatin1(m_lid.toHex()) + QLatin1Char('/')
                              + QString::fromLatin1(m_cid.toHex())));
}

// Here the cid stands behind a # and is therefore the fragment of the address, which a browser
// keeps to itself instead of sending it with the request. The path before it consists of the lid
// and the access segment.
void WCourse::openDownloadPage()
{
    Platform::openWebUrl(QUrl(downloadWebUrl() + QString::fromLatin1(m_lid.toHex()) + QLatin1Char('/')
                              + accessSegment(m_info) + QStringLiteral("/#") + QString::fromLatin1(m_cid.toHex())));
}

// The message is the fallback for when the folder could not be opened: it shows the path and
// offers to copy it.
void WCourse::showStorageLocation()
{
    if (Platform::openFolder(m_path))
        return;
    auto *message = new WMessage(this);
    const QString path = m_path;
    // The clipboard receives the path unchanged; the escaped form is for display alone. The action
    // holds its own copy and does not depend on the entry.
    message->addAction(tr("Copy"), [path] { QApplication::clipboard()->setText(path); });
    message->setMessage(escaped(m_path), tr("Close"));
}

// An empty choice means the chooser was cancelled and nothing changes. m_path follows the choice
// only after changeCourseFolder has reported success, so after the other results the entry goes on
// using the folder it had.
void WCourse::changeStorageLocation()
{
    const QString chosen = chooseFolder(this, tr("Choose New Location"), m_path);
    if (chosen.isEmpty())
        return;
    switch (changeCourseFolder(m_lid, m_cid, chosen)) {
    case ChangeFolderOk:
        m_path = chosen;
        break;
    case ChangeFolderInUse: {
        // Sharing would let each course's clean-up and "Delete Files" take the other's files.
        auto *message = new WMessage(this);
        message->setMessage(tr("Folder Used By %1.").arg(escaped(courseTitle(courseUsingFolder(chosen, m_lid, m_cid).name))),
                            tr("Close"));
        break;
    }
    case ChangeFolderBad:
    case ChangeFolderFailed:
        break;
    }
}

// Asks first; nothing is removed until the action runs. It captures copies of the keys and a
// guarded page instead of this entry, because a reload may replace the entry while the question is
// open.
void WCourse::confirmDeleteFiles()
{
    auto *message = new WMessage(this);
    const QByteArray lid = m_lid, cid = m_cid;
    QPointer<SCourses> page = m_page;
    message->addAction(QCoreApplication::translate("WMessage", "Confirm"), [lid, cid, page] {
        // The row is read at confirmation, so the folder and documents are the current ones.
        const CourseRow row = readCourseRow(lid, cid);
        // If the course was removed while the question was open, there is no row, hence no folder
        // to work on, and the action does nothing. Otherwise the list of files comes from the
        // course's documents and not from what lies in the folder.
        if (row.found)
            removeCourseFiles(row.path, courseFiles(row.info.toUtf8(), row.data), [page](const QString &path) {
                // Announces a path so that whatever has the file open can let go of it. Should the
                // page be gone, the announcement is skipped but the removal goes on.
                if (page)
                    emit page->releaseFile(path);
            });
    });
    message->setMessage(tr("Delete %1 Files?").arg(escaped(m_name)),
                        QCoreApplication::translate("WMessage", "Cancel"));
}

// Removes the course's row from the table and does not touch its files; confirmDeleteFiles is the
// command for those. Both keys are needed to name the row, so courses that share a lid are left
// alone.
void WCourse::confirmDeleteCourse()
{
    auto *message = new WMessage(this);
    const QByteArray lid = m_lid, cid = m_cid;
    QPointer<SCourses> page = m_page;
    message->addAction(QCoreApplication::translate("WMessage", "Confirm"), [lid, cid, page] {
        QSqlQuery q;
        q.prepare(QStringLiteral("DELETE FROM courses WHERE lid=? AND cid=?"));
        q.addBindValue(lid);
        q.addBindValue(cid);
        // exec also succeeds when no row matched, so courseDeleted means that the course is not in
        // the table now, not that this call took it out.
        if (q.exec() && page)
            emit page->courseDeleted(lid, cid);
        // Stands outside the test above, so the list is read again after a failed delete too and
        // then still shows the course. The page is also the timer's context: if it is destroyed
        // first, the call is dropped.
        QTimer::singleShot(kReloadDelayMs, page, [page] {
            if (page)
                emit page->listChanged();
        });
    });
    message->setMessage(tr("Delete %1 Course?").arg(escaped(m_name)),
                        QCoreApplication::translate("WMessage", "Cancel"));
}

// ---------------------------------------------------------------------------------------
// WContinue

WContinue::WContinue(const companion::ContinueRecord &record, const QString &course, const LessonTitle &lesson,
                     SCourses *page, QWidget *parent)
    : QFrame(parent)
    , m_page(page)
    , m_record(record)
{
    setObjectName(QStringLiteral("continue"));
    setCursor(Qt::PointingHandCursor);
    setStyleSheet(QStringLiteral("#continue {background: #2A0260; border-radius: 5px;}"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 8, 10, 9);
    layout->setSpacing(8);
    auto *icon = new QLabel(this);
    icon->setPixmap(marks::lastPlayed());
    layout->addWidget(icon, 0, Qt::AlignTop);
    m_text = new QLabel(this);
    m_text->setWordWrap(true);
    m_text->setTextFormat(Qt::RichText);
    // A rich-text label would take the click for its links; the whole entry is the button.
    m_text->setTextInteractionFlags(Qt::NoTextInteraction);
    const int position = LessonSession::resumePosition(record.mid);
    QString where = clockText(position);
    // The length is added when it is known. Stopped at second 3723 of a lesson of 5400 seconds,
    // the line reads "1:02:03 of 1:30:00"; with a length of 0 it is the position alone.
    if (lesson.seconds > 0)
        where = tr("%1 of %2").arg(where, clockText(lesson.seconds));
    // The label reads this as rich text, so the course and lesson titles are escaped before they
    // are set between the tags.
    m_text->setText(QStringLiteral("<div style='font-size: 14px; font-weight: bold;'>") + tr("Continue").toHtmlEscaped()
                    + QStringLiteral("</div><div style='font-size: 13px; color: #DDD;'>")
                    + courseTitle(course).toHtmlEscaped() + QStringLiteral("</div><div style='font-size: 13px;'>")
                    + lesson.title.toHtmlEscaped() + QStringLiteral("</div><div style='font-size: 12px; color: #C8F;'>")
                    + where + QStringLiteral("</div>"));
    layout->addWidget(m_text, 1);
}

// Accepts the left button only; a press with another one is refused and passes to the parent.
bool WContinue::event(QEvent *e)
{
    // The press is this entry's, so its release comes here and not to the list under it.
    if (e->type() == QEvent::MouseButtonPress && isEnabled())
        return static_cast<QMouseEvent *>(e)->button() == Qt::LeftButton;
    if (e->type() == QEvent::MouseButtonRelease) {
        // Tested again because the entry may have been disabled between press and release, for
        // example when a course began to open.
        if (!isEnabled())
            return false;
        if (static_cast<QMouseEvent *>(e)->button() == Qt::LeftButton) {
            m_page->host()->continueLesson(m_record.lid, m_record.cid, m_record.mid);
            return true;
        }
        return false;
    }
    return QFrame::event(e);
}

// ---------------------------------------------------------------------------------------
// SCourses

SCourses::SCourses(CourseHost *host, QWidget *parent)
    : QWidget(parent)
    , m_host(host)
{
    auto *layout = pageColumn(this);
    auto *bar = pageHeader(this, layout, QMargins(15, 14, 15, 16));
    auto *header = bar->parentWidget();
    pageTitle(tr("Courses List"), bar);
    bar->addStretch();
    auto *add = new BButton(QString(), tr("Add Course"), kHeaderIconSize, kHeaderButtonSize, 0, 0, header);
    // The button was created without an icon name, so its picture is set here. The QIcon takes
    // over the engine.
    add->setIcon(QIcon(new SVGIconEngine(kAddIconSvg)));
    connect(add, &QPushButton::clicked, this, &SCourses::showAddCourse);
    m_add = add;
    bar->addWidget(m_add);
    m_downloads = new BButton(QStringLiteral("download"), tr("Scheduled Downloads"), kHeaderIconSize,
                              kHeaderButtonSize, 0, 0, header);
    bar->addWidget(m_downloads);
    m_settings = new BButton(QStringLiteral("setting"), tr("Settings"), kHeaderIconSize, kHeaderButtonSize, 0, 0,
                             header);
    bar->addWidget(m_settings);
    m_scroll = pageScroll(this, layout);
}

// Returns the number of courses listed; the continue entry and the hint are not counted. Entry
// pointers obtained before a reload must not be used after it, since the old list is deleted once
// control returns to the event loop.
int SCourses::reload()
{
    // Taken out first: a reload can run inside a handler of one of the old entries.
    if (QWidget *old = m_scroll->takeWidget())
        old->deleteLater();
    // Replaces the member at once, so continueEntry and entries no longer find anything of the
    // list just taken out.
    m_list = new QWidget;
    auto *list = new QVBoxLayout(m_list);
    list->setContentsMargins(15, 15, 15, 15);
    list->setSpacing(15);

    if (companion::enabled(companion::kContinueSetting)) {
        // Each step is taken when the one before found something, and otherwise yields a default
        // object. This relies on found being false in such an object: the one test of lesson.found
        // then covers a missing record, course and lesson.
        const companion::ContinueRecord next = companion::continueRecord();
        const CourseRow row = next.valid ? readCourseRow(next.lid, next.cid) : CourseRow();
        const LessonTitle lesson = row.found ? lessonTitle(parseCourseContent(row.data), next.mid) : LessonTitle();
        // A course since removed, or a lesson it no longer has, has nothing to continue.
        if (lesson.found)
            list->addWidget(new WContinue(next, readCourseInfo(parseCourseInfo(row.info.toUtf8())).name, lesson, this,
                                          m_list));
    }

    // Courses never opened (no "last") go after all the others, whatever the stored value.
    QSqlQuery q(QStringLiteral(
        "SELECT lid, cid, path, info FROM courses ORDER BY (last IS NULL OR last = ''), last DESC"));
    int count = 0;
    // The first sort term is 0 for a course with a "last" value and 1 for one without. Courses
    // with 10, nothing and 20 therefore come out as 20, 10, nothing.
    while (q.next()) {
        // The numbers follow the SELECT list, so a change to its columns has to be made here as
        // well.
        list->addWidget(new WCourse(q.value(0).toByteArray(), q.value(1).toByteArray(), q.value(2).toString(),
                                    q.value(3).toByteArray(), this, m_list));
        ++count;
    }
    if (count == 0) {
        // Without a course the page would be empty; say how to get one.
        auto *hint = new QLabel(tr("No Courses."), m_list);
        hint->setWordWrap(true);
        hint->setStyleSheet(QStringLiteral("color: #999;"));
        list->addWidget(hint);
        auto *add = new QPushButton(tr("Add Course"), m_list);
        add->setObjectName(QStringLiteral("addCourse"));
        add->setCursor(Qt::PointingHandCursor);
        add->setStyleSheet(QStringLiteral("QPushButton {background: #409; padding: 6px 14px 8px; font-weight: bold;}"));
        connect(add, &QPushButton::clicked, this, &SCourses::showAddCourse);
        auto *row = new QHBoxLayout;
        row->addWidget(add);
        row->addStretch();
        list->addLayout(row);
    }
    list->addStretch();
    // The finished list is handed over with its layout in place, and the scroll area owns it until
    // the next reload takes it out.
    m_scroll->setWidget(m_list);

    // The page shows even with an empty library: "Add Course" lives on it.
    show();
    // Ends a pause in painting that a caller may have begun before the reload; it has no effect
    // when painting is on.
    setUpdatesEnabled(true);
    return count;
}

// Null before the first reload and when the list has nothing to continue. The entries are created
// as direct children of m_list, so a search one level deep is enough.
WContinue *SCourses::continueEntry() const
{
    return m_list ? m_list->findChild<WContinue *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

// Children are found in the order of their creation, which is the order of the query in reload.
// The list is empty before the first reload and for an empty library.
QList<WCourse *> SCourses::entries() const
{
    return m_list ? m_list->findChildren<WCourse *>(QString(), Qt::FindDirectChildrenOnly) : QList<WCourse *>();
}

void SCourses::showAddCourse()
{
    auto *dialog = new WAddCourse(this);
    // Signal is joined to signal, so an added course is announced in the same way as a deleted
    // one. Connected before the dialog opens, so no addition is missed.
    connect(dialog, &WAddCourse::courseAdded, this, &SCourses::listChanged);
    dialog->open();
}
