/*
 * Draws the item marks of the library pages from short SVG fragments and puts a course's progress
 * into words. Each mark function passes its shapes to draw, which wraps them in a complete SVG
 * document and renders that to a pixmap; the two text functions fill in the counts and the
 * remaining time.
 */
#include "library/companionmarks.h"

#include <QCoreApplication>
#include <QIcon>

#include "chrome/svgiconengine.h"

namespace marks {

namespace {

QPixmap draw(const QByteArray &body)
{
    // Shapes are given on a 12 by 12 grid, whatever kMarkSize is. A ring of radius 4.8 with a
    // stroke of 1.3 reaches 5.45 from the centre, so it stays inside the edge at 6.
    const QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"12\" height=\"12\" viewBox=\"0 0 12 12\">"
                           + body + "</svg>";
    // The temporary QIcon owns the engine and deletes it.
    return QIcon(new SVGIconEngine(svg)).pixmap(kMarkSize, kMarkSize);
}

} // namespace

QPixmap coverage(LessonMark mark)
{
    switch (mark) {
    case LessonMark::Done:
        return draw("<circle cx=\"6\" cy=\"6\" r=\"5.5\" fill=\"#098\"/>"
                    "<path d=\"M3.3 6.2 L5.2 8 L8.8 4.2\" fill=\"none\" stroke=\"#FFF\" stroke-width=\"1.5\"/>");
    case LessonMark::Partly:
        return draw("<circle cx=\"6\" cy=\"6\" r=\"4.8\" fill=\"none\" stroke=\"#C8F\" stroke-width=\"1.3\"/>"
                    "<path d=\"M6 1.2 A4.8 4.8 0 0 1 6 10.8 Z\" fill=\"#C8F\"/>");
    case LessonMark::None:
        break;
    }
    return draw("<circle cx=\"6\" cy=\"6\" r=\"4.8\" fill=\"none\" stroke=\"#777\" stroke-width=\"1.3\"/>");
}

QPixmap lock()
{
    return draw("<path d=\"M3.5 5.5 V4 A2.5 2.5 0 0 1 8.5 4 V5.5\" fill=\"none\" stroke=\"#F07\" stroke-width=\"1.4\"/>"
                "<rect x=\"2\" y=\"5.5\" width=\"8\" height=\"6\" rx=\"1\" fill=\"#F07\"/>");
}

QPixmap lastPlayed()
{
    return draw("<path d=\"M3 1.5 L10.5 6 L3 10.5 Z\" fill=\"#FC3\"/>");
}

QString progressText(const CourseProgress &progress)
{
    return QCoreApplication::translate("SCourse", "%1 of %2 lessons done, %3 left")
        .arg(progress.done)
        .arg(progress.lessons)
        .arg(clockText(progress.secondsLeft));
}

QString progressShort(const CourseProgress &progress)
{
    return QStringLiteral("%1/%2 \u00B7 %3").arg(progress.done).arg(progress.lessons).arg(clockText(progress.secondsLeft));
}

} // namespace marks
