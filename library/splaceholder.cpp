/*
 * Builds a bare page: a coloured header with a back button and a title above empty space. What the
 * button does is left to whoever takes it from backButton().
 */
#include "library/splaceholder.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "chrome/bbutton.h"

SPlaceholder::SPlaceholder(const QString &title, const QString &backTip, QWidget *parent)
    : QWidget(parent)
{
    // An explicit hide keeps the page from appearing along with its parent; it needs its own
    // show().
    hide();
    setLayoutDirection(Qt::RightToLeft);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *header = new QFrame(this);
    header->setStyleSheet(QStringLiteral("QFrame {background: #409}"));
    auto *bar = new QHBoxLayout(header);
    bar->setContentsMargins(15, 14, 10, 16);
    bar->setSpacing(0);
    m_back = new BButton(QStringLiteral("side_on"), backTip, 18, 30, 0, 0, header);
    bar->addWidget(m_back);
    bar->addSpacing(3);
    auto *label = new QLabel(title, header);
    label->setStyleSheet(QStringLiteral("font-size: 17px; font-weight:bold;"));
    bar->addWidget(label);
    bar->addStretch();
    layout->addWidget(header);
    layout->addStretch();
}
