// vlserver: the reference course server (see server/README.md).
#include "server/options.h"
#include "server/service.h"

#include <QFile>
#include <QStringList>

#include <httplib.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Worker threads per listener: stalled and throttled answers each hold one, and the program
// opens several connections per host at once.
constexpr size_t kWorkers = 32;
// Frames and control scripts are small; a larger body is refused by httplib with 413.
constexpr size_t kMaxBody = 4 * 1024 * 1024;
// A client that sends nothing for this long is dropped.
constexpr time_t kReadTimeoutSeconds = 30;

void configure(httplib::Server &server, Service &service, bool tls)
{
    server.new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
    server.set_payload_max_length(kMaxBody);
    server.set_read_timeout(kReadTimeoutSeconds, 0);
    // Headers and body go out in separate writes; without this, delayed ACKs add 40 ms to each.
    server.set_tcp_nodelay(true);
    const auto handler = [&service, tls](const httplib::Request &req, httplib::Response &res) { service.handle(req, res, tls); };
    server.Get(".*", handler);
    server.Post(".*", handler);
    server.Put(".*", handler);
    server.Patch(".*", handler);
    server.Delete(".*", handler);
    server.Options(".*", handler);
}

} // namespace

int main(int argc, char *argv[])
{
    // The signals end the program through sigwait below; every thread inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // A client that goes away in the middle of a TLS write must not kill the server.
    std::signal(SIGPIPE, SIG_IGN);

    QStringList args;
    for (int i = 0; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    Options options;
    const QString problem = options.parse(args);
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "vlserver: %s\n%s", qPrintable(problem), qPrintable(Options::usage()));
        return 2;
    }

    Service service(options);
    QString error;
    if (!service.loadContent(&error)) {
        std::fprintf(stderr, "vlserver: %s\n", qPrintable(error));
        return 2;
    }
    if (!options.faults.isEmpty()) {
        QFile script(options.faults);
        if (!script.open(QIODevice::ReadOnly) || !service.loadFaults(script.readAll(), &error)) {
            std::fprintf(stderr, "vlserver: fault script %s: %s\n", qPrintable(options.faults),
                         qPrintable(error.isEmpty() ? script.errorString() : error));
            return 2;
        }
    }

    std::vector<std::unique_ptr<httplib::Server>> servers;
    std::vector<bool> secure;
    if (options.httpPort != 0) {
        servers.push_back(std::make_unique<httplib::Server>());
        secure.push_back(false);
    }
    if (options.httpsPort != 0) {
        auto tls = std::make_unique<httplib::SSLServer>(options.cert.toLocal8Bit().constData(), options.key.toLocal8Bit().constData());
        if (!tls->is_valid()) {
            std::fprintf(stderr, "vlserver: cannot use certificate %s with key %s\n", qPrintable(options.cert), qPrintable(options.key));
            return 2;
        }
        servers.push_back(std::move(tls));
        secure.push_back(true);
    }
    for (size_t i = 0; i < servers.size(); ++i) {
        configure(*servers[i], service, secure[i]);
        const int port = secure[i] ? options.httpsPort : options.httpPort;
        if (!servers[i]->bind_to_port(options.listen.toStdString(), port)) {
            std::fprintf(stderr, "vlserver: cannot listen on %s:%d\n", qPrintable(options.listen), port);
            return 2;
        }
    }
    for (auto &server : servers)
        std::thread([&server] { server->listen_after_bind(); }).detach();

    std::printf("vlserver ready: http %d, https %d%s, content %s\n", options.httpPort, options.httpsPort,
                options.untrusted ? " (untrusted certificate)" : "", qPrintable(options.content));
    std::fflush(stdout);

    if (options.exitWithStdin) {
        // The starter (a test) holds our standard input open; when it dies, so do we.
        std::thread([] {
            char buffer[256];
            while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
            }
            kill(getpid(), SIGTERM);
        }).detach();
    }

    int signal = 0;
    sigwait(&stopSignals, &signal);
    service.stop();
    for (auto &server : servers)
        server->stop();
    // Worker threads may sit in a client's keep-alive wait for seconds; the server keeps no
    // state worth an orderly end, so it leaves at once instead of joining them.
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(0);
}
