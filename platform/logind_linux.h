#pragma once
// logind on the system bus, shared by the keep-awake and the night downloads' sleep hold.
#include <QDBusUnixFileDescriptor>
#include <QString>

#include <functional>

class QObject;

namespace Logind {

extern const QString kService;
extern const QString kPath;
extern const QString kInterface;

// Asks logind for a blocking inhibitor of `what` ("sleep", "sleep:idle"); done gets the
// descriptor that holds it while open, or nothing when logind refused or is not there. The
// call is asynchronous, so a missing or hung logind never stalls the window; done runs on the
// calling thread, and not at all once the context (if any) is gone.
void inhibit(const QString &what, const QString &why, QObject *context,
             std::function<void(QDBusUnixFileDescriptor)> done);

} // namespace Logind
