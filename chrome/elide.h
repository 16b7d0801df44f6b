#pragma once
#include <QString>

class QLabel;

// Long titles are cut at a fixed pixel width, with the full text as the tool tip (the given
// tip, or the text itself). The label's style sheet sets the font the cut is measured with.
void setElidedText(QLabel *label, const QString &text, int width, const QString &tip = QString());

// A tool tip showing text from the course server as written: tool tips guess whether a text is
// rich text, and one that passes for HTML would read the pictures it names from disk.
QString plainToolTip(const QString &text);
