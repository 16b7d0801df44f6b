#include "platform/quitsignals.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>

#include <sys/socket.h>
#include <unistd.h>

namespace {

const int kSignals[] = {SIGTERM, SIGHUP, SIGINT};

// The socket pair's two ends. The writing end is read by the handler, which may run on any
// thread the kernel picks: it is an atomic (lock-free, so safe in a handler), set by the
// user-interface thread before the handlers are installed and cleared after they are removed.
std::atomic<int> g_writeEnd{-1};
int g_readEnd = -1; // user-interface thread only
struct sigaction g_previous[sizeof(kSignals) / sizeof(kSignals[0])];

extern "C" void onQuitSignal(int signalNumber)
{
    const int savedErrno = errno; // the interrupted code may be about to read it
    const int fd = g_writeEnd.load();
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(signalNumber);
        // Non-blocking: a flood of signals fills the socket and the rest are dropped, since
        // one byte already asks to quit.
        const ssize_t written = ::write(fd, &byte, 1);
        static_cast<void>(written);
    }
    errno = savedErrno;
}

} // namespace

QuitSignals::QuitSignals(QObject *parent)
    : QObject(parent)
{
    if (g_writeEnd.load() >= 0)
        return; // another instance holds the handlers
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends) != 0)
        return;
    g_readEnd = ends[1];
    g_writeEnd.store(ends[0]);

    m_notifier = new QSocketNotifier(g_readEnd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        unsigned char bytes[16];
        const ssize_t n = ::read(g_readEnd, bytes, sizeof bytes);
        for (ssize_t i = 0; i < n; ++i)
            emit quitRequested(bytes[i]);
    });

    struct sigaction action = {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART; // system calls the signal interrupts go on
    for (size_t i = 0; i < sizeof(kSignals) / sizeof(kSignals[0]); ++i)
        ::sigaction(kSignals[i], &action, &g_previous[i]);
}

QuitSignals::~QuitSignals()
{
    if (!m_notifier)
        return;
    for (size_t i = 0; i < sizeof(kSignals) / sizeof(kSignals[0]); ++i)
        ::sigaction(kSignals[i], &g_previous[i], nullptr);
    const int writeEnd = g_writeEnd.exchange(-1);
    delete m_notifier;
    m_notifier = nullptr;
    ::close(writeEnd);
    ::close(g_readEnd);
    g_readEnd = -1;
}
