#include "library/splaceholder.h"

#include "library/pageframe.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "chrome/bbutton.h"

SPlaceholder::SPlaceholder(const QString &title, const QString &backTip, QWidget *parent)
    : QWidget(parent)
{
    auto *layout = pageColumn(this);
    auto *bar = pageHeader(this, layout, QMargins(15, 14, 10, 16));
    auto *header = bar->parentWidget();
    m_back = new BButton(QStringLiteral("side_on"), backTip, 18, 30, 0, 0, header);
    bar->addWidget(m_back);
    bar->addSpacing(3);
    pageTitle(title, bar);
    bar->addStretch();
    layout->addStretch();
}
