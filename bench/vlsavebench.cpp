// What the saves of a playing lesson cost: a lesson session on a real database file (the
// program's own journal mode and sync level) saves a changed position and watch record many
// times over, and the time of each save on the user-interface thread is printed with what one
// save every few seconds costs a minute.
//
//   vlsavebench [SAVES]      (default 300; the database goes into a temporary folder inside the
//                            current one, so run it from a folder on the disk to measure)
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "core/config.h"
#include "core/course.h"
#include "core/database.h"
#include "core/lessonsession.h"
#include "core/playrequest.h"
#include "core/requests.h"

namespace {
class SilentEngine : public LessonEngine
{
public:
    void play(const PlayRequest &) override {}
};
} // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir home(QDir::currentPath() + QStringLiteral("/vlsavebench-XXXXXX"));
    // The database lands in the temporary folder, never in the user's data folder.
    qputenv("XDG_DATA_HOME", home.path().toLocal8Bit());
    QCoreApplication::setApplicationName(QStringLiteral("VeltorinSaveBench"));
    QCoreApplication app(argc, argv);
    const int saves = argc > 1 ? qMax(10, QByteArray(argv[1]).toInt()) : 300;
    if (openDatabase() != DbOk) {
        std::fprintf(stderr, "cannot open a database in %s\n", qPrintable(home.path()));
        return 1;
    }

    SilentEngine engine;
    QNetworkAccessManager network; // nothing is sent: a playing lesson's record only waits
    Outbox outbox(&network);
    LessonSession session(Config::instance(), &outbox);
    session.setEngine(&engine);
    auto lesson = std::make_shared<LessonItem>();
    lesson->id = QByteArray::fromHex("0123456789abcdef01234567");
    lesson->size = 1000;
    const quint64 job = session.play(lesson);
    session.engineStarting(job);
    session.engineStarted(job, 1280, 720);
    session.enginePlaying(0, false);

    std::vector<double> ms;
    ms.reserve(size_t(saves));
    QElapsedTimer clock;
    for (int i = 1; i <= saves; ++i) {
        session.enginePlaying(i * 5, false);
        clock.start();
        session.checkpoint();
        ms.push_back(clock.nsecsElapsed() / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    const double median = ms[ms.size() / 2];
    const double p95 = ms[ms.size() * 95 / 100];
    const double worst = ms.back();
    const double perMinute = 60000.0 / LessonSession::kCheckpointMs;
    std::printf("saves (resume row and watch record row in one transaction): %d on %s (WAL, synchronous=FULL)\n", saves,
                qPrintable(databasePath()));
    std::printf("one save: median %.2f ms, 95th percentile %.2f ms, worst %.2f ms\n", median, p95, worst);
    std::printf("one save every %d ms: %.0f commits a minute, %.1f ms of the user-interface thread a minute\n",
                LessonSession::kCheckpointMs, perMinute, perMinute * median);
    return 0;
}
