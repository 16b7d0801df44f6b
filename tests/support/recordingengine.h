#pragma once
#include <QVector>

#include "core/playrequest.h"

// Stands in for the playback engine behind the lesson session: records what it is asked to
// play; the test reports back by job id as the engine would.
class RecordingEngine : public LessonEngine
{
public:
    void play(const PlayRequest &request) override { requests.append(request); }
    QVector<PlayRequest> requests;
};
