// Adds a course to the player's library the way the "Add Course" dialog does, for scripts that
// prepare a library (the demo). Usage: veltorin-addcourse <course key> <storage folder>
#include <QCoreApplication>
#include <QTextStream>

#include "core/database.h"
#include "core/courselibrary.h"

int main(int argc, char *argv[])
{
    QCoreApplication::setApplicationName(QStringLiteral("Veltorin"));
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        err << "usage: veltorin-addcourse <course key> <storage folder>\n";
        return 2;
    }
    if (openDatabase() != DbOk) {
        err << "the library database cannot be used\n";
        return 1;
    }
    switch (addCourse(args.at(1), args.at(2))) {
    case AddCourseOk:
        QTextStream(stdout) << "added\n";
        return 0;
    case AddCourseExists:
        QTextStream(stdout) << "already in the library\n";
        return 0;
    case AddCourseBadKey:
        err << "not a course key: " << args.at(1) << "\n";
        return 1;
    case AddCourseBadFolder:
        err << "the folder cannot be used: " << args.at(2) << "\n";
        return 1;
    case AddCourseFolderInUse:
        err << "another course of the library keeps its files in " << args.at(2) << "\n";
        return 1;
    default:
        err << "the course could not be stored\n";
        return 1;
    }
}
