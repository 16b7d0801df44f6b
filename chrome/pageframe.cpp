/*
 * Assembles the frame of a page from parts that build on each other: pageColumn comes first,
 * pageHeader and pageScroll append to the column it returns, and pageTitle appends to the row from
 * pageHeader. The order of the calls is the order on screen.
 */
#include "chrome/pageframe.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScroller>
#include <QVBoxLayout>

QVBoxLayout *pageColumn(QWidget *page)
{
    // An explicit hide keeps the page out of sight when its parent is shown, until it is shown
    // itself.
    page->hide();
    page->setLayoutDirection(Qt::RightToLeft);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    return column;
}

QHBoxLayout *pageHeader(QWidget *page, QVBoxLayout *column, const QMargins &margins)
{
    auto *header = new QFrame(page);
    header->setStyleSheet(QStringLiteral("QFrame {background: #409;}"));
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(margins);
    row->setSpacing(0);
    column->addWidget(header);
    return row;
}

QLabel *pageTitle(const QString &text, QHBoxLayout *header)
{
    auto *title = new QLabel(text, header->parentWidget());
    title->setContentsMargins(0, 0, 0, 0);
    title->setStyleSheet(QStringLiteral("font-size: 17px; font-weight:bold;"));
    header->addWidget(title);
    return title;
}

QScrollArea *pageScroll(QWidget *page, QVBoxLayout *column)
{
    auto *scroll = new QScrollArea(page);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The content is fitted to the viewport's width, as there is no horizontal bar to reach
    // anything wider.
    scroll->setWidgetResizable(true);
    QScroller::grabGesture(scroll->viewport(), QScroller::LeftMouseButtonGesture);
    column->addWidget(scroll);
    return scroll;
}
