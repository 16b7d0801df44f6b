#pragma once
// A QSignalSpy for signals emitted on other threads. QSignalSpy records on the emitting
// thread while the test reads its list on its own, with nothing between them; this one takes
// each emission through the test thread's event queue (a direct call when the emitter is on
// the test thread), so the list is only ever touched there. The part of QSignalSpy's interface
// the tests use: the list of argument lists, and wait().

#include <QList>
#include <QObject>
#include <QTest>
#include <QVariant>

#include <type_traits>

namespace vltest {

class QueuedSpy : public QObject, public QList<QList<QVariant>>
{
public:
    template <typename Sender, typename Emitter, typename... Args>
    QueuedSpy(const Sender *sender, void (Emitter::*signal)(Args...))
    {
        connect(static_cast<const Emitter *>(sender), signal, this, [this](Args... args) {
            append(QList<QVariant>{QVariant::fromValue(std::decay_t<Args>(args))...});
            ++m_received;
        });
    }

    // True once a signal arrives within the time (as QSignalSpy::wait).
    bool wait(int timeoutMs = 5000)
    {
        const int before = m_received;
        return QTest::qWaitFor([&] { return m_received > before; }, timeoutMs);
    }

private:
    int m_received = 0;
};

} // namespace vltest
