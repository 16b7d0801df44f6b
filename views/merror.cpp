/*
 * Turns an error code into a message, an icon and a set of buttons. The static row() does the
 * lookup and fills in the text without touching a widget, so it can be called without a view;
 * showError() applies its result to the labels and buttons that the constructor built once. The
 * other buttons are reached through accessors, while help is handled here, from the anchor stored
 * by the last error that had a help text.
 */
#include "views/merror.h"

#include "views/centrebox.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "core/errors.h"
#include "core/urls.h"
#include "platform/platform.h"

namespace {
constexpr int kIconSize = 80;
} // namespace

ErrorRow MError::row(int code, int detail, const QString &text)
{
    // The catalogue goes first, so a listed code gets its own row even if it also lies in the
    // playback range tested further down.
    if (const Error::Entry *entry = Error::catalogue(code)) {
        QString message = tr(entry->message);
        QString anchor = QString::fromLatin1(entry->anchor);
        switch (code) {
        case Error::DiskFull:
            // The volume's path reads left to right inside the right-to-left text ("/home",
            // not "home/").
            message = message.arg(QChar(0x2066) + text + QChar(0x2069)).arg(detail);
            break;
        case Error::UpdateAvailable:
        case Error::UpdateRequired:
        case Error::LessonNeedsUpdate:
            anchor = anchor.arg(kPlatformCode); // the download page of this platform
            break;
        default:
            // The marker is tested first because arg() on a string without one logs a warning and
            // changes nothing.
            if (message.contains(QLatin1String("%1")))
                message = message.arg(detail);
            if (anchor.contains(QLatin1String("%1")))
                anchor = anchor.arg(detail);
            break;
        }
        return {message, entry->mask, entry->help ? tr(entry->help) : QString(), anchor, entry->notice};
    }
    // The detail is negated for display: code 702 with detail -5 reads "702-5". Widening to qint64
    // first keeps the negation of the smallest int from overflowing.
    if (code >= Error::FirstPlayback) {
        // Isolated left to right, so a right-to-left message still reads "702-5", not "5-702".
        const QString number = QChar(0x2066) + QStringLiteral("%1-%2").arg(code).arg(-qint64(detail)) + QChar(0x2069);
        return {tr("App Play %1.").arg(number), Retry | Redownload, {}, {}};
    }
    // For a code without a row the caller's text is shown as it stands, with no buttons.
    if (!text.isEmpty())
        return {text, 0, {}, {}};
    return {tr("Unknown Error %1-%2.").arg(code).arg(detail), 0, {}, {}};
}

MError::MError(QWidget *parent)
    : QFrame(parent)
    , m_red(QIcon(QStringLiteral(":/img/error.svg")).pixmap(kIconSize, kIconSize))
    , m_yellow(QIcon(QStringLiteral(":/img/errory.svg")).pixmap(kIconSize, kIconSize))
{
    auto *layout = centreBox(this);
    QWidget *box = layout->parentWidget();
    layout->addStretch();
    m_icon = new QLabel(box);
    layout->addWidget(m_icon, 0, Qt::AlignHCenter);
    m_message = new QLabel(box);
    m_message->setWordWrap(true);
    m_message->setStyleSheet(QStringLiteral("font-size: 14px"));
    m_message->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_message);

    m_foot = new QWidget(box);
    m_foot->setObjectName(QStringLiteral("Foot"));
    m_foot->setAttribute(Qt::WA_StyledBackground);
    auto *footLayout = new QHBoxLayout(m_foot);
    footLayout->setContentsMargins(5, 0, 5, 0);
    auto *strip = new QWidget(m_foot);
    strip->setObjectName(QStringLiteral("Btns"));
    strip->setAttribute(Qt::WA_StyledBackground);
    strip->setCursor(Qt::PointingHandCursor);
    auto *buttons = new QHBoxLayout(strip);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(1);
    footLayout->addWidget(strip);
    auto button = [&](const QString &label) {
        auto *b = new QPushButton(label, strip);
        buttons->addWidget(b);
        return b;
    };
    m_redownload = button(tr("Redownload"));
    m_retry = button(tr("Retry"));
    // Carries the same label as m_retry but has its own mask bit, so its click can be wired to a
    // different action.
    m_retryCourse = button(tr("Retry"));
    m_exam = button(tr("Go to Exam"));
    m_support = button(tr("Support"));
    m_help = button(QString());
    layout->addWidget(m_foot);
    layout->addStretch();

    // The address is put together at the click, so it follows the error shown at that moment.
    connect(m_help, &QPushButton::clicked, this, [this] { Platform::openWebUrl(QUrl(helpUrl())); });
    hide();
}

QString MError::helpUrl() const
{
    return supportUrl() + QStringLiteral("player/help/") + m_anchor;
}

void MError::showError(int code, int detail, const QString &text)
{
    if (code == 0) {
        hide();
        return;
    }
    const ErrorRow r = row(code, detail, text);
    m_yellowShown = r.yellow;
    m_icon->setPixmap(r.yellow ? m_yellow : m_red);
    m_message->setText(r.message);
    // The help button sits inside this bar, so a row with a help text also needs a non-zero mask
    // for the button to appear; KeepBar alone is enough.
    m_foot->setVisible(r.mask != 0);
    m_support->setVisible(r.mask & Support);
    m_retry->setVisible(r.mask & Retry);
    m_redownload->setVisible(r.mask & Redownload);
    m_exam->setVisible(r.mask & GoToExam);
    m_retryCourse->setVisible(r.mask & RetryCourse);
    m_help->setVisible(!r.helpText.isEmpty());
    // Without a help text the old label and anchor stay behind the hidden button, so helpAnchor()
    // may still belong to an earlier error.
    if (!r.helpText.isEmpty()) {
        m_help->setText(r.helpText);
        m_anchor = r.helpAnchor;
    }
    show();
}
