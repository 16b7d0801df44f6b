#pragma once
#include <QPixmap>
#include <QString>

#include "core/companion.h"

// The small pictures and texts the library pages show of the student's own record.
namespace marks {

// Side of the item marks in pixels: the size of the kind icon beside them.
constexpr int kMarkSize = 12;

// An empty ring, a half-filled one, a filled one with a tick.
QPixmap coverage(LessonMark mark);
QPixmap lock();
// The lesson last played in its course.
QPixmap lastPlayed();
// "3 of 12 lessons done, 1:02:03 left" in the page's language.
QString progressText(const CourseProgress &progress);
// The same in short, where room is scarce: "3/12 · 1:02:03".
QString progressShort(const CourseProgress &progress);

} // namespace marks
