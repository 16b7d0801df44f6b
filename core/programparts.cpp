/*
 * Creates one network manager, sets it up, then lends it as a raw pointer to the parts built after
 * it; moving the struct leaves those pointers valid, since the objects stay where they are on the
 * heap.
 */
#include "core/programparts.h"

#include <QNetworkAccessManager>

#include "core/config.h"
#include "core/courseopener.h"
#include "core/downloadqueue.h"
#include "core/lessonsession.h"
#include "core/pictures.h"
#include "core/requests.h"

namespace {
// A transfer with no progress for this long fails as a network error.
constexpr int kTransferTimeoutMs = 60000;
} // namespace

// Defined here because unique_ptr needs complete types to delete, and the header only
// forward-declares them.
ProgramParts::ProgramParts() = default;
ProgramParts::ProgramParts(ProgramParts &&) noexcept = default;
ProgramParts &ProgramParts::operator=(ProgramParts &&) noexcept = default;
ProgramParts::~ProgramParts() = default;

ProgramParts buildProgramParts()
{
    ProgramParts parts;
    parts.config = Config::instance();
    parts.network = std::make_unique<QNetworkAccessManager>();
    parts.network->setTransferTimeout(kTransferTimeoutMs);
    // The outbox's finished handlers never delete their reply; without this, replies would pile up
    // until the manager goes.
    parts.network->setAutoDeleteReplies(true);
    parts.pictures = std::make_unique<PictureFetcher>(parts.network.get());
    parts.outbox = std::make_unique<Outbox>(parts.network.get());
    parts.session = std::make_unique<LessonSession>(parts.config, parts.outbox.get());
    parts.downloads = std::make_unique<DownloadQueue>();
    parts.opener = std::make_unique<CourseOpener>(parts.network.get());
    return parts;
}
