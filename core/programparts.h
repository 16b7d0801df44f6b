#pragma once
#include <memory>

class Config;
class CourseOpener;
class DownloadQueue;
class LessonSession;
class Outbox;
class PictureFetcher;
class QNetworkAccessManager;

// The program's lasting parts below the widgets, built once by whoever composes the program
// (the entry point, a test) and handed to the window, which takes them over.
struct ProgramParts
{
    ProgramParts();
    ProgramParts(ProgramParts &&) noexcept;
    ProgramParts &operator=(ProgramParts &&) noexcept;
    ~ProgramParts();

    Config *config = nullptr; // the one record; it lives until the process ends
    // Declared in the order they are built: each may use those above it, and parts not taken
    // over go in the reverse order.
    std::unique_ptr<QNetworkAccessManager> network; // the user-interface thread's manager
    std::unique_ptr<PictureFetcher> pictures;
    std::unique_ptr<Outbox> outbox;
    std::unique_ptr<LessonSession> session;
    std::unique_ptr<DownloadQueue> downloads; // the night download queue and its worker
    std::unique_ptr<CourseOpener> opener;
};

// Builds the parts on the calling thread, which owns the open database: the configuration is
// loaded here, before any playback or download thread reads it. Nothing goes out on the
// network yet; the window starts that once it is painted.
ProgramParts buildProgramParts();
