// Built only with -fsanitize=thread (see core/racemarks.h): hooks into Qt's signal emission
// and event delivery so the sanitizer sees the hand-over a queued signal makes.
#include "core/racemarks.h"

#include <QCoreApplication>
#include <QEvent>

// Qt's signal-spy hook (exported by QtCore, declared only in its private headers; the layout
// is that of Qt 5.14 and later, which QtTest's signal dumper uses too).
struct QSignalSpyCallbackSet
{
    typedef void (*BeginCallback)(QObject *caller, int signal_or_method_index, void **argv);
    typedef void (*EndCallback)(QObject *caller, int signal_or_method_index);
    BeginCallback signal_begin_callback, slot_begin_callback;
    EndCallback signal_end_callback, slot_end_callback;
};
void Q_CORE_EXPORT qt_register_signal_spy_callbacks(QSignalSpyCallbackSet *callback_set);

namespace {
void signalBegins(QObject *, int, void **)
{
    racemarks::posted();
}

bool eventNotified(void **data)
{
    const auto *event = static_cast<QEvent *>(data[1]);
    if (event->type() == QEvent::MetaCall)
        racemarks::delivered();
    return false;
}

QSignalSpyCallbackSet spyCallbacks = {signalBegins, nullptr, nullptr, nullptr};

[[maybe_unused]] const bool installed = [] {
    qt_register_signal_spy_callbacks(&spyCallbacks);
    QInternal::registerCallback(QInternal::EventNotifyCallback, eventNotified);
    return true;
}();
} // namespace
