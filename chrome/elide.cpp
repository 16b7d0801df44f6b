#include "chrome/elide.h"

#include <QLabel>

void setElidedText(QLabel *label, const QString &text, int width, const QString &tip)
{
    label->ensurePolished();
    label->setText(label->fontMetrics().elidedText(text, Qt::ElideRight, width));
    label->setToolTip(tip.isNull() ? text : tip);
}
