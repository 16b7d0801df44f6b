#include "chrome/elide.h"

#include <QLabel>
#include <QTextDocument>

void setElidedText(QLabel *label, const QString &text, int width, const QString &tip)
{
    label->ensurePolished();
    // Titles come from the course server; left to Qt's guess, one that looks like HTML would be
    // shown as rich text, which reads the pictures and style sheets it names from disk.
    label->setTextFormat(Qt::PlainText);
    label->setText(label->fontMetrics().elidedText(text, Qt::ElideRight, width));
    label->setToolTip(plainToolTip(tip.isNull() ? text : tip));
}

QString plainToolTip(const QString &text)
{
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal) : text;
}
