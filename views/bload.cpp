#include "views/bload.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>

#include "views/mload.h"

namespace {
// The ring's diameter and stroke, which make a 16 x 16 spinner.
constexpr int kSpinnerDiameter = 12;
constexpr int kSpinnerPen = 2;
// The spinner never shows a percentage; the size only has to be valid.
constexpr int kSpinnerFontSize = 8;
} // namespace

BLoad::BLoad(const QString &text, QWidget *parent)
    : QFrame(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 7);
    layout->setSpacing(6);
    layout->addStretch();
    m_spinner = new WLoad(this, kSpinnerDiameter, kSpinnerPen, kSpinnerFontSize, QColor(0xFF, 0xFF, 0xFF));
    layout->addWidget(m_spinner);
    m_label = new QLabel(text, this);
    layout->addWidget(m_label);
    layout->addStretch();
}

void BLoad::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    if (busy)
        m_spinner->setProgress(0);
    else
        m_spinner->stop();
}

void BLoad::mouseReleaseEvent(QMouseEvent *e)
{
    e->accept();
    if (!m_busy && rect().contains(e->pos()))
        emit Clicked();
}
