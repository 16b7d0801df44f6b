#pragma once
#include <QMetaType>
#include <QString>

// Everything the playback engine needs to play one lesson, decided before the job is
// queued: the engine itself knows nothing of courses, items or the database.
struct PlayRequest
{
    quint64 job = 0;  // identity of this play; the engine answers with it
    QString path;     // the lesson file on disk (complete, partial or absent)
    QString urlPath;  // the file's URL after the server part ("." domain "/" ... ".velt")
    qint64 size = 0;  // the file's declared byte length
    int resume = 0;   // second to start at; 0 starts at the beginning
};
Q_DECLARE_METATYPE(PlayRequest)

// The one call the lesson session makes into an engine (the Engine, or a test's stand-in).
class LessonEngine
{
public:
    virtual ~LessonEngine() = default;
    virtual void play(const PlayRequest &request) = 0;
};
