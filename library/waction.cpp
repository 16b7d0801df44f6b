#include "library/waction.h"

#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>

WAction::WAction(const QString &text, QObject *parent)
    : QWidgetAction(parent)
{
    setText(text);
}

QWidget *WAction::createWidget(QWidget *parent)
{
    auto *label = new QLabel(text(), parent);
    label->setMouseTracking(true);
    label->installEventFilter(this);
    return label;
}

bool WAction::eventFilter(QObject *watched, QEvent *event)
{
    // The label sits on top of the menu and would swallow the click; run the action here so it
    // fires once, after the menu has gone (a chooser or dialog opened by it then stands alone).
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        auto *label = qobject_cast<QWidget *>(watched);
        if (label && label->rect().contains(static_cast<QMouseEvent *>(event)->pos())) {
            if (auto *menu = qobject_cast<QMenu *>(label->parentWidget()))
                menu->close();
            trigger();
            return true;
        }
    }
    return QWidgetAction::eventFilter(watched, event);
}

const QString &libraryMenuStyle()
{
    static const QString sheet = QStringLiteral(
        "QMenu {background-color: #222; padding: 1px;}QFrame {background-color: #222;}"
        "QLabel {color: #FFF; padding: 4px 50px 6px 5px; font-family: vlfont;}QLabel:hover { background: #409; }");
    return sheet;
}
