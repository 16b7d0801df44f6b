#pragma once
#include <QPushButton>

// Flat icon button of the player chrome; the icon is ":/img/" + name + ".svg".
class BButton : public QPushButton
{
    Q_OBJECT
public:
    // height 0 makes the button square; bottomPadding 0 leaves it without a style sheet.
    BButton(const QString &name, const QString &tooltip, int iconSize, int width, int height = 0,
            int bottomPadding = 0, QWidget *parent = nullptr);
};
