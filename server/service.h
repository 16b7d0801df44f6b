#pragma once
// Answers every request of every listener: picks the server by the Host header, applies the
// fault script, and records what it saw.
#include "server/content.h"
#include "server/faults.h"
#include "server/journal.h"
#include "server/options.h"
#include "server/shaping.h"

#include <QString>

#include <mutex>

namespace httplib {
struct Request;
struct Response;
}

class Service
{
public:
    explicit Service(const Options &options);

    bool loadContent(QString *error) { return content_.load(options_.content, error); }
    bool loadFaults(const QByteArray &json, QString *error);

    // Called on the listeners' worker threads, concurrently.
    void handle(const httplib::Request &req, httplib::Response &res, bool tls);

    // Ends stalls and throttles at once; new ones are refused (shutdown).
    void stop() { waker_.stop(); }

private:
    struct Seen;  // the facts of one request, filled while it is answered
    Reply appServer(const httplib::Request &req, Seen &seen);
    Reply refresh(const QByteArray &lid, const QByteArray &payload);
    Reply examPermission(const QByteArray &lid, const QByteArray &payload);
    Reply outbox(int kind, const QByteArray &lid, const QByteArray &payload, const QByteArray &body);
    Reply downloadServer(const httplib::Request &req);
    // range: a Range fault that changes which part of the file is sent and how it is named.
    Reply lessonServer(const httplib::Request &req, const QString &query, const Fault *range);
    Reply control(const httplib::Request &req);
    int lessonServerNumber(const QString &host) const;

    const Options options_;  // read-only after construction
    ContentStore content_;   // own lock
    FaultTable faults_;      // own lock
    Journal journal_;        // own lock
    Waker waker_;            // own lock
    mutable std::mutex updateMutex_;  // guards update_
    QString update_;
};
