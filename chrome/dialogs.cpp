/*
 * Builds modal, frameless dialogs as one column: a body above a bar of buttons. The WDialog
 * constructor fills the body's place with an empty widget, and replaceBody swaps in real content,
 * as WMessage does with its label. A button click closes the dialog and schedules its deletion, so
 * no pointer to it may be used after that.
 */
#include "chrome/dialogs.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Centre of a widget as (w - 1) / 2, (h - 1) / 2 in global coordinates.
QPoint globalCentre(const QWidget *w)
{
    return w->mapToGlobal(QPoint((w->width() - 1) / 2, (w->height() - 1) / 2));
}

} // namespace

WDialog::WDialog(QWidget *parent)
    : QDialog(parent)
{
    setWindowModality(Qt::ApplicationModal);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setMinimumSize(330, 100);
    setAttribute(Qt::WA_DeleteOnClose);
    // Escape and other rejections end the dialog without a close event.
    connect(this, &QDialog::finished, this, &QObject::deleteLater);
    setStyleSheet(QStringLiteral("QDialog {background-color: #222; border: 1px solid #000}"
                                 "QLabel {color: #FFF; font-family: vlfont; font-size: 15px;}"
                                 "QPushButton {border: none; outline: none; margin: 0}"));

    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);

    m_body = new QWidget(this);
    m_layout->addWidget(m_body);

    auto *bar = new QFrame(this);
    bar->setStyleSheet(QStringLiteral(
        "QFrame {background: #000; border: 1px solid #000;}"
        "QPushButton {color: #FFF; border: 0; padding: 7px 0 10px; background: #222; font-family: vlfont; font-size: 14px; margin: 0;}"
        "QPushButton::disabled {color: #AAA}"));
    m_buttons = new QHBoxLayout(bar);
    m_buttons->setContentsMargins(0, 0, 0, 0);
    m_buttons->setSpacing(1);
    m_layout->addWidget(bar);

    m_close = new QPushButton(tr("Close"), bar);
    m_buttons->addWidget(m_close);
    connect(m_close, &QPushButton::clicked, this, [this] {
        close();
        deleteLater();
    });

    if (parent) {
        const QWidget *top = parent->window();
        // Moving by the difference of the two centres puts this dialog's centre on that of the
        // parent's window: with centres at x 500 and 300 it goes 200 to the right.
        move(pos() + globalCentre(top) - globalCentre(this));
    }
}

QPushButton *WDialog::addAction(const QString &text, std::function<void()> action)
{
    auto *button = new QPushButton(text, m_close->parentWidget());
    m_buttons->addWidget(button);
    connect(button, &QPushButton::clicked, this, [this, action = std::move(action)] {
        // The action runs before the dialog closes, so it can still read the dialog's widgets.
        action();
        close();
        deleteLater();
    });
    return button;
}

// Destroys the old body, so the new one must be a different widget. The layout hands back the old
// item and deletes neither it nor its widget, hence the two deletes.
void WDialog::replaceBody(QWidget *body)
{
    // The body may sit in a nested layout; QLayout::replaceWidget searches child layouts.
    delete m_layout->replaceWidget(m_body, body, Qt::FindChildrenRecursively);
    delete m_body;
    m_body = body;
}

WMessage::WMessage(QWidget *parent)
    : WDialog(parent)
    , m_label(new QLabel(this))
{
    replaceBody(m_label);
    m_label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    m_label->setStyleSheet(QStringLiteral("font-size: 14px; margin: 0; padding: 20px; line-height: 2.5"));
    m_label->setWordWrap(true);
}

void WMessage::setMessage(const QString &text, const QString &closeText)
{
    m_label->setText(QStringLiteral("<div>") + text + QStringLiteral("</div>"));
    closeButton()->setText(closeText);
    open();
    // Comes after open() because showing the dialog lays out the label whose height is read here;
    // a label 60 high fixes the dialog at 100.
    setFixedHeight(m_label->height() + 40);
}
