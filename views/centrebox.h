#pragma once

class QVBoxLayout;
class QWidget;

// The 350 × 210 box that the loading and error views centre over the picture; returns its
// column (spacing 15, margins 8) for the view's icon, texts and buttons.
QVBoxLayout *centreBox(QWidget *view);
