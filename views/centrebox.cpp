/*
 * Builds the nested layouts that give a view its centred box.
 */
#include "views/centrebox.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QWidget>

QVBoxLayout *centreBox(QWidget *view)
{
    auto *outer = new QHBoxLayout(view);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *box = new QWidget(view);
    box->setMaximumSize(350, 210);
    // Ignored drops the content's size hint, so the box grows to its maximum size and shrinks
    // freely in a small view.
    box->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    outer->addWidget(box);

    auto *column = new QVBoxLayout(box);
    column->setSpacing(15);
    column->setContentsMargins(8, 8, 8, 8);
    return column;
}
