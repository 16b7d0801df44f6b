#pragma once
#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

// The library's own bookkeeping of courses on disk and in the courses table: adding a course
// by its key, the size shown for a course folder, and removing a course's files. Everything
// here runs on the user-interface thread, on Qt's default database connection.

// Course ids are 12 bytes, written as 24 hexadecimal digits in keys, links and paths.
constexpr int kCourseIdDigits = 24;

struct CourseKey
{
    bool valid = false;
    QByteArray lid, cid; // raw bytes, as stored in the courses table
};

// Reads a course key as the platform hands it out: "<lid>:<cid>", "<lid>/<cid>", or any link
// holding the two ids in that order (the support page ".../<lid>/<cid>", the download page
// ".../<lid>/<access>/#<cid>"). Exactly two runs of 24 hexadecimal digits must appear, each
// standing alone (a longer run, like the 32-digit access segment, is no id).
CourseKey parseCourseKey(const QString &text);

enum AddCourseResult {
    AddCourseOk = 0,
    AddCourseBadKey,    // the text holds no course key
    AddCourseBadFolder, // the folder is empty, relative, or cannot be created
    AddCourseExists,    // the library already holds this course
    AddCourseFailed,    // the row could not be written
    AddCourseFolderInUse // another course of the library keeps its files there
};

// Adds a course to the library: creates the folder when missing and inserts the row with
// empty documents, so the course is refreshed from the server when it is first opened. The
// course is marked as opened now, which lists it first. Used by the "Add Course" dialog and
// by anything that prepares a library (a demo), so both take the program's own path.
AddCourseResult addCourse(const QString &keyText, const QString &folder);
AddCourseResult addCourse(const CourseKey &key, const QString &folder);

// Two courses never share a folder: the clean-up on opening and "Delete Files" treat the
// folder's lesson files and pictures as their course's own.

// A folder as the file system names it (links resolved, and without regard to case where
// the file system ignores it), so two spellings of one folder compare equal.
QString folderIdentity(const QString &path);
// True when two folder identities are the same folder or one lies inside the other.
bool foldersOverlap(const QString &a, const QString &b);

// The course of the library, other than (exceptLid, exceptCid), whose folder is folder, lies
// inside it or holds it.
struct FolderUser
{
    bool found = false;
    QByteArray lid, cid;
    QString name; // from its info document; empty before its first refresh
};
FolderUser courseUsingFolder(const QString &folder, const QByteArray &exceptLid = QByteArray(),
                             const QByteArray &exceptCid = QByteArray());

// A folder for the next new course inside base: base + "/Course N" for the first N whose
// folder no course uses and that holds nothing yet.
QString proposedCourseFolder(const QString &base);

// Moves a course to another folder (no file is moved): refused for an empty or relative
// path and for a folder another course uses.
enum ChangeFolderResult { ChangeFolderOk = 0, ChangeFolderBad, ChangeFolderInUse, ChangeFolderFailed };
ChangeFolderResult changeCourseFolder(const QByteArray &lid, const QByteArray &cid, const QString &folder);

// What the lesson-file clean-up of a folder must spare: the lesson ids of every course in
// the library, and whether a course keeping its files in that folder has no lesson list yet
// (never refreshed, or migrated), whose files could then not be told apart.
struct LibraryLessons
{
    bool readable = false;               // the courses table could be read
    bool folderHasUnknownCourse = false;
    QSet<QString> lessonIds;             // lowercase hexadecimal
};
LibraryLessons libraryLessons(const QString &folder);

// Deletes the files of lessons the course no longer contains: for every "*.velt" file
// directly in the folder whose first 24 characters are no known lesson id, the files of
// that name with ".velt" and "L.velt". Skipped when the content names no lesson at all, so
// an empty or broken document never empties a folder. The lessons of every course in the
// library are known too, and nothing is removed when the library cannot be read or another
// course in the same folder has no lesson list yet, so a folder two courses share never loses
// the other's files. Returns how many files were removed.
// letGo: called with each lesson file's path just before it is removed (the download queue
// stops writing it first).
using FileLetGo = std::function<void(const QString &path)>;
int cleanLessonFiles(const QString &folder, const QSet<QString> &lessonIds, const FileLetGo &letGo = {});

// Sum of the byte lengths of the plain files directly inside folder (no sub-folders);
// 0 for a folder that does not exist.
qint64 folderFilesSize(const QString &folder);

// What "Delete Files" removes from a course folder: the files of the course's own lessons
// (both variants of every lesson its content names), the pictures it names inside data/,
// then data/ and the folder themselves when that leaves them empty. Files the course does not
// name stay, so a course pointed at a folder of the user's own never takes their files along.
struct CourseFiles
{
    QStringList lessonIds;    // lowercase hex ids of every lesson element, shown or not
    QStringList pictureNames; // safe picture names of the info and the content
};
CourseFiles courseFiles(const QByteArray &infoJson, const QByteArray &dataJson);

// Returns the number of files removed.
int removeCourseFiles(const QString &folder, const CourseFiles &files, const FileLetGo &letGo = {});
