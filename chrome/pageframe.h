#pragma once
#include <QMargins>

class QHBoxLayout;
class QLabel;
class QScrollArea;
class QString;
class QVBoxLayout;
class QWidget;

// The frame every sidebar page shares: a right-to-left column without margins, topped by the
// purple header bar, with a scrolling body below.
QVBoxLayout *pageColumn(QWidget *page);
// Adds the header bar to the column and returns its row, for the page's buttons and title.
QHBoxLayout *pageHeader(QWidget *page, QVBoxLayout *column, const QMargins &margins);
QLabel *pageTitle(const QString &text, QHBoxLayout *header);
// The page's list viewport: no frame, vertical scrolling only, kinetic dragging.
QScrollArea *pageScroll(QWidget *page, QVBoxLayout *column);
