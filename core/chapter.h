#pragma once
#include <QString>
#include <QVector>

// One chapter mark of a lesson: its title and where it starts, in whole seconds.
struct Chapter
{
    QString name;
    int time = 0;
};
using Chapters = QVector<Chapter>;
