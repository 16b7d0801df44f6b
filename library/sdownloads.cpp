/*
 * Keeps a page of rows, notices and header buttons in step with a DownloadQueue that it takes as
 * its child. The constructor lays the page out, adds rows for entries already queued, connects the
 * queue's signals and then reads the schedule and the report once. After that, the queue's buttons
 * call the queue, and its signals come back to change rows, icons and notices. m_rows finds a row
 * by entry id, while m_list holds the order on screen.
 */
#include "library/sdownloads.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

#include "core/urls.h"
#include "chrome/bbutton.h"
#include "core/nightwindow.h"
#include "chrome/pageframe.h"
#include "library/wdownload.h"
#include "platform/platform.h"
#include "platform/systemwatch.h"

namespace {
constexpr int kHeaderIconSize = 18;
constexpr int kHeaderButtonSize = 30;
constexpr int kTitleGap = 3;
constexpr int kNoticeMargin = 15;
constexpr int kListMargin = 15;
constexpr int kRowSpacing = 15;

// The pattern ends right after "<div", so the second block keeps its attributes: "</div> <br/>
// <div class=x>" becomes "</div><div class=x>". Text without such a break passes unchanged.
QLabel *notice(QString text, QWidget *parent)
{
    // The notice is two lines, a bold one over its hint. Qt's rich text turns a line break
    // standing between two blocks into an empty paragraph of two lines (a gap of some 50
    // pixels); the blocks' own margin is the gap meant.
    text.replace(QRegularExpression(QStringLiteral("</div>\\s*<br\\s*/?>\\s*<div"),
                                    QRegularExpression::CaseInsensitiveOption),
                 QStringLiteral("</div><div"));
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("background: #402; border-top: 1px solid #102;"));
    // A style sheet with a border replaces the widget's contents margins with its own box, so
    // the room around the text is the label's margin.
    label->setMargin(kNoticeMargin);
    return label;
}

QPushButton *actionButton(const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton {background: #409; padding: 4px 12px 6px; font-weight: bold;}"));
    return button;
}

// The names end up in a rich text label, so markup in them has to be escaped: "A < B" is written
// as "A &lt; B". A value that is no object, or has no name, gives an empty string.
QString escapedName(const QJsonValue &v)
{
    return v.toObject().value(QStringLiteral("name")).toString().toHtmlEscaped();
}
} // namespace

// The queue is created without a parent here; the constructor it delegates to makes the page its
// owner.
SDownloads::SDownloads(QWidget *parent, std::unique_ptr<SchedulerClock> clock, std::chrono::milliseconds retryWait)
    : SDownloads(new DownloadQueue(std::move(clock), retryWait), parent)
{
}

SDownloads::SDownloads(DownloadQueue *queue, QWidget *parent)
    : QWidget(parent)
    , m_queue(queue)
    , m_play(QStringLiteral(":/img/play.svg"))
    , m_pauseIcon(QStringLiteral(":/img/pause.svg"))
    , m_playOn(QStringLiteral(":/img/play_on.svg"))
    , m_pauseOn(QStringLiteral(":/img/pause_on.svg"))
{
    // Both constructors come through here, so a queue built elsewhere also belongs to the page
    // from now on. It is used without a null check.
    m_queue->setParent(this);
    auto *column = pageColumn(this);
    auto *bar = pageHeader(this, column, QMargins(15, 14, 10, 16));
    QWidget *header = bar->parentWidget();
    m_back = new BButton(QStringLiteral("side_on"), tr("Back to Settings"), kHeaderIconSize, kHeaderButtonSize, 0, 0,
                         header);
    bar->addWidget(m_back);
    bar->addSpacing(kTitleGap);
    pageTitle(tr("Download List"), bar);
    bar->addStretch();
    m_reset = new BButton(QStringLiteral("refresh"), tr("Reset Errors"), kHeaderIconSize, kHeaderButtonSize, 0, 0,
                          header);
    // Shown only once the queue emits errorsShown, and hidden again on errorsReset.
    m_reset->hide();
    bar->addWidget(m_reset);
    m_pause = new BButton(QStringLiteral("pause"), tr("Pause/Download"), kHeaderIconSize, kHeaderButtonSize, 0, 0,
                          header);
    // Must name the picture the button was just built with: updateSchedule leaves the icon alone
    // when the name it works out equals this one.
    m_pauseIconName = QStringLiteral("pause");
    bar->addWidget(m_pause);
    m_help = new BButton(QStringLiteral("help"), tr("Downloads Help"), kHeaderIconSize, kHeaderButtonSize, 0, 0,
                         header);
    bar->addWidget(m_help);

    // The night's account stands first: it is what the student opens the page for in the morning.
    m_report = new QFrame(this);
    // The name lets the style sheet address this frame alone; a rule without a selector would also
    // reach the label and the button inside it.
    m_report->setObjectName(QStringLiteral("report"));
    m_report->setStyleSheet(QStringLiteral("#report {background: #214; border-top: 1px solid #102;}"));
    auto *reportColumn = new QVBoxLayout(m_report);
    reportColumn->setContentsMargins(kNoticeMargin, kNoticeMargin, kNoticeMargin, kNoticeMargin);
    m_reportText = new QLabel(m_report);
    m_reportText->setWordWrap(true);
    m_reportText->setTextFormat(Qt::RichText);
    reportColumn->addWidget(m_reportText);
    m_dismiss = actionButton(tr("Dismiss Report"), m_report);
    reportColumn->addWidget(m_dismiss, 0, Qt::AlignLeft);
    column->addWidget(m_report);

    m_offNotice = notice(tr("Downloads Off."), this);
    column->addWidget(m_offNotice);
    m_emptyNotice = notice(tr("Downloads Empty."), this);
    column->addWidget(m_emptyNotice);
    m_metered = new QWidget(this);
    auto *meteredColumn = new QVBoxLayout(m_metered);
    meteredColumn->setContentsMargins(0, 0, 0, 0);
    meteredColumn->setSpacing(0);
    QLabel *meteredText = notice(tr("Downloads Metered."), m_metered);
    meteredColumn->addWidget(meteredText);
    m_allowOnce = actionButton(tr("Allow Once"), meteredText);
    meteredColumn->addWidget(m_allowOnce, 0, Qt::AlignHCenter);
    column->addWidget(m_metered);

    QScrollArea *scroll = pageScroll(this, column);
    auto *content = new QWidget;
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(kListMargin, kListMargin, kListMargin, kListMargin);
    contentLayout->setSpacing(0);
    auto *list = new QWidget(content);
    m_list = new QVBoxLayout(list);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(kRowSpacing);
    contentLayout->addWidget(list);
    // Takes up the spare height, so that a few rows stay at the top instead of spreading over the
    // page.
    contentLayout->addStretch();
    scroll->setWidget(content);

    // entryAdded tells only of entries added after it is connected, so those already in the queue
    // get their rows here. The empty notice needs the same first reading.
    for (const DownloadEntry &e : m_queue->entries())
        addRow(e);
    m_emptyNotice->setVisible(m_queue->entries().empty());

    connect(m_reset, &QPushButton::clicked, m_queue, &DownloadQueue::resetErrors);
    connect(m_pause, &QPushButton::clicked, m_queue, &DownloadQueue::togglePause);
    connect(m_help, &QPushButton::clicked, this,
            [] { Platform::openWebUrl(QUrl(supportUrl() + QStringLiteral("player/help/downloads"))); });

    connect(m_queue, &DownloadQueue::entryAdded, this, &SDownloads::addRow);
    connect(m_queue, &DownloadQueue::entryRemoved, this, &SDownloads::removeRow);
    // The signal's argument goes straight to setVisible, so true has to mean that the queue is
    // empty.
    connect(m_queue, &DownloadQueue::emptyChanged, m_emptyNotice, &QWidget::setVisible);
    connect(m_queue, &DownloadQueue::entryStarted, this, [this](qint64 id) {
        m_runningId = id;
        if (WDownload *r = row(id))
            r->setBusy();
    });
    connect(m_queue, &DownloadQueue::entryProgress, this, [this](qint64 id, int percent) {
        if (WDownload *r = row(id))
            r->setProgress(percent);
    });
    // The order matters: the row takes its new state first, then the pause mark on top of it, and
    // the running id is forgotten last because the pause test needs it. With entry 7 running and
    // the queue paused, state 0 for 7 leaves its row marked paused and m_runningId at -1. A state
    // for another entry leaves m_runningId as it is.
    connect(m_queue, &DownloadQueue::entryState, this, [this](qint64 id, int state, int detail) {
        WDownload *r = row(id);
        if (r)
            r->setState(state, detail);
        // A transfer interrupted by the student's pause shows as paused, not as idle.
        if (r && id == m_runningId && state <= 0 && m_queue->paused())
            r->setPaused(true);
        if (id == m_runningId)
            m_runningId = -1;
    });
    connect(m_queue, &DownloadQueue::errorsShown, m_reset, &QWidget::show);
    // The rows are cleared on the queue's answer and not on the click, so the page follows every
    // reset the queue reports, whoever asked for it.
    connect(m_queue, &DownloadQueue::errorsReset, this, [this] {
        for (WDownload *r : qAsConst(m_rows))
            r->clearError();
        m_reset->hide();
    });
    connect(m_queue, &DownloadQueue::scheduleChanged, this, &SDownloads::updateSchedule);
    connect(m_allowOnce, &QPushButton::clicked, m_queue, &DownloadQueue::allowMeteredOnce);
    connect(m_dismiss, &QPushButton::clicked, m_queue, &DownloadQueue::dismissReport);
    connect(m_queue, &DownloadQueue::reportChanged, this, &SDownloads::updateReport);
    // The system's word on sleep and on the connection; the queue's on when it must stay awake.
    m_watch = new SystemWatch(this);
    connect(m_watch, &SystemWatch::resumed, m_queue, &DownloadQueue::reevaluate);
    connect(m_watch, &SystemWatch::meteredChanged, m_queue, &DownloadQueue::setMetered);
    connect(m_queue, &DownloadQueue::transferringChanged, m_watch, &SystemWatch::setHoldSleep);
    // The signals connected above report changes only, so the state the queue already has is read
    // once here. Both methods need the widgets and m_pauseIconName set up before.
    updateSchedule();
    updateReport();
}

SDownloads::~SDownloads() = default;

// Walks the layout and not m_rows, because a QHash has no order: the result runs from the top row
// to the bottom one.
QList<WDownload *> SDownloads::rows() const
{
    QList<WDownload *> out;
    for (int i = 0; i < m_list->count(); ++i) {
        if (auto *r = qobject_cast<WDownload *>(m_list->itemAt(i)->widget()))
            out.append(r);
    }
    return out;
}

void SDownloads::addRow(const DownloadEntry &entry)
{
    auto *r = new WDownload(entry, m_list->parentWidget());
    m_list->addWidget(r);
    m_rows.insert(entry.id, r);
    // The lambda lives longer than the reference to the entry, so it captures a copy of the id. A
    // click only asks the queue to remove the entry; the row itself goes when entryRemoved reaches
    // removeRow.
    const qint64 id = entry.id;
    connect(r->deleteButton(), &QPushButton::clicked, m_queue, [this, id] { m_queue->removeEntry(id); });
}

void SDownloads::removeRow(qint64 id)
{
    // take() finds the row and forgets it in one step, so later signals for this id find no row.
    // An unknown id gives null and nothing happens.
    WDownload *r = m_rows.take(id);
    if (!r)
        return;
    // deleteLater waits for the event loop; without hiding it, the row would stay visible outside
    // the layout until then.
    r->hide();
    m_list->removeWidget(r);
    r->deleteLater(); // its delete button may be the sender
}

// Builds up to three lines, for finished, failed and partly loaded lessons. A list that is missing
// or empty in the report adds no line, and with no lines at all the panel is hidden.
void SDownloads::updateReport()
{
    const QJsonObject report = m_queue->report();
    QStringList lines;
    QStringList done;
    for (const QJsonValue &v : report.value(QStringLiteral("done")).toArray())
        done << escapedName(v);
    if (!done.isEmpty())
        lines << tr("Report Done %1.").arg(done.join(QStringLiteral("، ")));
    QStringList failed;
    for (const QJsonValue &v : report.value(QStringLiteral("failed")).toArray()) {
        const QJsonObject o = v.toObject();
        const int state = o.value(QStringLiteral("state")).toInt();
        // A state without an error text of its own is reported by its number, so a failed lesson
        // never stands there without a reason.
        QString why = WDownload::errorText(state, o.value(QStringLiteral("detail")).toInt());
        if (why.isEmpty())
            why = tr("Report Status %1.").arg(state);
        failed << escapedName(v) + QStringLiteral(" (") + why.toHtmlEscaped() + QLatin1Char(')');
    }
    if (!failed.isEmpty())
        lines << tr("Report Failed %1.").arg(failed.join(QStringLiteral("، ")));
    // A lesson named A with percent 40 is listed as "A 40%".
    QStringList partial;
    for (const QJsonValue &v : report.value(QStringLiteral("partial")).toArray())
        partial << escapedName(v) + QLatin1Char(' ') + QString::number(v.toObject().value(QStringLiteral("percent")).toInt())
                + QLatin1Char('%');
    if (!partial.isEmpty())
        lines << tr("Report Partial %1.").arg(partial.join(QStringLiteral("، ")));
    // With nothing to report the label keeps its old text, which stays out of sight in the hidden
    // panel.
    m_report->setVisible(!lines.isEmpty());
    if (lines.isEmpty())
        return;
    QString text = QStringLiteral("<div style=\"margin-bottom:4px;\"><b>") + tr("Night Report.") + QStringLiteral("</b></div>");
    for (const QString &line : lines)
        text += QStringLiteral("<div>") + line + QStringLiteral("</div>");
    m_reportText->setText(text);
}

void SDownloads::updateSchedule()
{
    const bool off = m_queue->off();
    // Off outranks metered, so the two notices never show together.
    m_metered->setVisible(!off && m_queue->meteredBlocks());
    m_offNotice->setVisible(off);
    m_pause->setVisible(!off);
    const bool paused = m_queue->paused();
    // Only takes pause marks away. They are set in the entryState handler, for the one row whose
    // transfer the pause stopped.
    if (!paused) {
        for (WDownload *r : qAsConst(m_rows))
            r->setPaused(false);
    }
    // The picture shows what a click would do, and the "_on" form says that the window is open:
    // paused in an open window gives "play_on", not paused in a closed one gives "pause".
    const QString name = m_queue->windowOpen() ? (paused ? QStringLiteral("play_on") : QStringLiteral("pause_on"))
                                               : (paused ? QStringLiteral("play") : QStringLiteral("pause"));
    // Leaves early when the picture stays the same, so work needed at each schedule change belongs
    // above this line.
    if (name == m_pauseIconName)
        return;
    m_pauseIconName = name;
    const QIcon &icon = name == QLatin1String("play_on")    ? m_playOn
                        : name == QLatin1String("pause_on") ? m_pauseOn
                        : name == QLatin1String("play")     ? m_play
                                                            : m_pauseIcon;
    m_pause->setIcon(icon);
}
