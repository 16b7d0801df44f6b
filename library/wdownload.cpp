/*
 * Builds one row of the downloads page and switches the marks that tell how its transfer stands.
 * The constructor lays out the fixed parts; the spinner, pause mark, error icon and reason label
 * are made on first use and then reused, so their pointers may be null and are tested first. A
 * transfer goes through setBusy, setProgress and setState, with setPaused in between when the
 * queue is paused. The row keeps its own copy of the entry, which setState and clearError update.
 */
#include "library/wdownload.h"

#include <QFileDevice>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QIcon>
#include <QLabel>

#include "chrome/bbutton.h"
#include "chrome/elide.h"
#include "views/mload.h"

namespace {
constexpr int kNameWidth = 200;
constexpr int kDeleteIconSize = 10;
constexpr int kDeleteButtonSize = 14;
// Shared by the spinner and the pause mark, so that both take the same room in the line.
constexpr int kSpinnerDiameter = 14;
constexpr int kSpinnerPen = 3;
constexpr int kErrorIconSize = 16;
constexpr int kErrorIconBottom = 2;
// Statuses of the lesson servers that have a message of their own.
constexpr int kStatusExpired = 498;
constexpr int kStatusLimited = 499;
} // namespace

WDownload::WDownload(const DownloadEntry &entry, QWidget *parent)
    : QWidget(parent)
    , m_entry(entry)
{
    auto *rows = new QVBoxLayout(this);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    auto *row = m_line = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    rows->addLayout(row);
    m_delete = new BButton(QStringLiteral("close"), tr("Delete"), kDeleteIconSize, kDeleteButtonSize, 0, 0, this);
    row->addWidget(m_delete);
    m_name = new QLabel(this);
    setElidedText(m_name, entry.name, kNameWidth);
    row->addWidget(m_name);
    if (entry.chosen) {
        m_chosen = new QLabel(tr("Chosen."), this);
        m_chosen->setObjectName(QStringLiteral("chosen"));
        m_chosen->setToolTip(tr("Chosen Tip."));
        m_chosen->setStyleSheet(QStringLiteral("color: #B9F; font-size: 11px; margin: 0 6px;"));
        row->addWidget(m_chosen);
    }
    // The stretch pushes the percentage to the right edge, along with the spinner and error icon
    // that are appended after it later.
    row->addStretch();
    m_progress = new QLabel(this);
    row->addWidget(m_progress);
}

void WDownload::setBusy()
{
    if (m_error)
        m_error->hide();
    if (m_pausedMark)
        m_pausedMark->hide();
    if (m_reason)
        m_reason->hide();
    if (!m_spinner) {
        m_spinner = new WLoad(this, kSpinnerDiameter, kSpinnerPen, 0, QColor(QStringLiteral("#FFF")));
        m_line->addWidget(m_spinner);
    }
    // 0 turns the spinner on and 1 turns it off, here and in setPaused and setState.
    m_spinner->setProgress(0);
}

void WDownload::setPaused(bool paused)
{
    // Ending a pause only takes the mark away; the spinner stays off until setBusy runs.
    if (!paused) {
        if (m_pausedMark)
            m_pausedMark->hide();
        return;
    }
    if (!m_pausedMark) {
        m_pausedMark = new QLabel(this);
        m_pausedMark->setPixmap(QIcon(QStringLiteral(":/img/pause.svg")).pixmap(kSpinnerDiameter, kSpinnerDiameter));
        m_pausedMark->setFixedSize(m_spinner ? m_spinner->size() : QSize(kSpinnerDiameter, kSpinnerDiameter));
        m_pausedMark->setAlignment(Qt::AlignCenter);
        m_pausedMark->setToolTip(tr("Paused."));
        // Where the spinner stands, so the percentage keeps its place.
        const int at = m_spinner ? m_line->indexOf(m_spinner) : -1;
        if (at >= 0)
            m_line->insertWidget(at, m_pausedMark);
        else
            m_line->addWidget(m_pausedMark);
    }
    if (m_spinner)
        m_spinner->setProgress(1);
    m_pausedMark->show();
}

bool WDownload::pausedShown() const
{
    return m_pausedMark && m_pausedMark->isVisible();
}

void WDownload::setProgress(int percent)
{
    m_progress->setText(QString::number(percent) + QLatin1Char('%'));
}

void WDownload::setState(int state, int detail)
{
    if (m_spinner)
        m_spinner->setProgress(1);
    // Stored before the early return, so state() also reports 0 or -1.
    m_entry.state = state;
    m_entry.detail = detail;
    if (state <= 0)
        return;
    if (m_pausedMark)
        m_pausedMark->hide();
    if (!m_error) {
        m_error = new QLabel(this);
        m_error->setPixmap(QIcon(QStringLiteral(":/img/error.svg")).pixmap(kErrorIconSize, kErrorIconSize));
        m_error->setContentsMargins(0, 0, 0, kErrorIconBottom);
        m_line->addWidget(m_error);
    }
    const QString text = errorText(state, detail);
    if (!text.isEmpty())
        m_error->setToolTip(text);
    m_error->show();
    const QString reason = reasonText(state, detail);
    if (!reason.isEmpty() && !m_reason) {
        m_reason = new QLabel(this);
        m_reason->setTextFormat(Qt::PlainText);
        m_reason->setWordWrap(true);
        // The cast relies on the QVBoxLayout installed by the constructor; the label lands under
        // the whole line.
        static_cast<QVBoxLayout *>(layout())->addWidget(m_reason);
    }
    // Also runs for a label left from an earlier failure: after a full disk, a failure with
    // kStatusExpired gives an empty reason, which hides it.
    if (m_reason) {
        m_reason->setText(reason);
        m_reason->setVisible(!reason.isEmpty());
    }
}

void WDownload::clearError()
{
    m_entry.state = DownloadEntry::Waiting;
    m_entry.detail = 0;
    if (m_error)
        m_error->hide();
    if (m_reason)
        m_reason->hide();
}

// Gives a text only for a full disk. A FileWrite with detail 4 (ResourceError) says "File Space."
// in the row, while errorText gives "File Write 4." for the tool tip.
QString WDownload::reasonText(int state, int detail)
{
    // A write refused by a full volume (QFileDevice::ResourceError) is a full disk as well.
    if (state == DownloadEntry::NoSpace || (state == DownloadEntry::FileWrite && detail == int(QFileDevice::ResourceError)))
        return tr("File Space.");
    return QString();
}

QString WDownload::errorText(int state, int detail)
{
    // The state is either a DownloadEntry code or a status of the lesson server, so one switch
    // covers both; detail matters only to the two file errors.
    switch (state) {
    case DownloadEntry::NoSpace:
        return tr("File Space.");
    case DownloadEntry::FileOpen:
        return tr("File Open %1.").arg(detail);
    case DownloadEntry::FileWrite:
        return tr("File Write %1.").arg(detail);
    case DownloadEntry::NoCourse:
        return tr("Course Missing.");
    case kStatusExpired:
        return tr("DL Expired.");
    case kStatusLimited:
        return tr("DL Limited.");
    default:
        return QString();
    }
}
