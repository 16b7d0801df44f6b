#include "chrome/bbutton.h"

#include <QIcon>

BButton::BButton(const QString &name, const QString &tooltip, int iconSize, int width, int height,
                 int bottomPadding, QWidget *parent)
    : QPushButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setToolTip(tooltip);
    setFixedSize(width, height ? height : width);
    // Without a name the caller sets an icon of its own; there is no file to load.
    if (!name.isEmpty())
        setIcon(QIcon(QStringLiteral(":/img/") + name + QStringLiteral(".svg")));
    setIconSize(QSize(iconSize, iconSize));
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    if (bottomPadding)
        setStyleSheet(QStringLiteral("QPushButton {padding-bottom: ") + QString::number(bottomPadding) + QStringLiteral("}"));
}
