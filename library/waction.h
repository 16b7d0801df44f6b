#pragma once
#include <QWidgetAction>

// A menu entry drawn as a label, so it takes the menu's style sheet (padding, hover colour).
class WAction : public QWidgetAction
{
    Q_OBJECT
public:
    WAction(const QString &text, QObject *parent);

protected:
    QWidget *createWidget(QWidget *parent) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
};

// Style sheet of the library's context menus (courses page and lesson menu).
const QString &libraryMenuStyle();
