#pragma once
// Scripted faults: rules that match requests and change how they are answered.
#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>

#include <mutex>
#include <optional>
#include <vector>

enum class FaultAction { Status, Stall, Cut, Throttle, Range };

// Range: how a lesson answer names the part it sends.
enum class RangeClaim { Served, Asked, None };

// What one matched request gets.
struct Fault {
    FaultAction action = FaultAction::Status;
    int rule = 0;          // index of the rule in the script
    int status = 0;        // Status: the HTTP status to answer
    QByteArray body;       // Status: the body to answer (text/plain)
    qint64 fill = 0;       // Status: the body padded with spaces to this many bytes
    QList<QPair<QByteArray, QByteArray>> headers;  // Status: extra response headers
    qint64 bytes = -1;     // Cut: body bytes sent before closing; Stall: sent before stalling (-1 = stall before answering)
    qint64 rate = 0;       // Throttle: body bytes per second
    int seconds = 0;       // Stall: how long the request is held
    qint64 start = -1;     // Range: the file offset actually sent (-1: the asked one plus shift)
    qint64 shift = 0;      // Range: added to the asked offset when start is -1
    RangeClaim claim = RangeClaim::Served; // Range: what the answer says it sends
    QString actionName() const;
};

// The request facts a rule can match.
struct RequestFacts {
    QString scheme, host, method, path;
    int kind = -1;  // kind byte of an application-server frame, -1 otherwise
};

class FaultTable
{
public:
    // Replaces the script; on a malformed rule nothing changes and *error says why.
    bool set(const QJsonArray &rules, QString *error);
    void clear();
    // The fault the next matching rule applies to this request, consuming one use of it.
    std::optional<Fault> take(const RequestFacts &request);
    // The script with each rule's "used" count, for the control API.
    QJsonArray describe() const;

private:
    struct Rule {
        QString host, path, scheme, method;  // glob patterns; empty matches everything
        int kind = -1;
        int skip = 0;   // matching requests let through before the rule applies
        int count = 1;  // requests the rule applies to; 0 = every later one
        int seen = 0;   // matching requests so far
        int used = 0;   // requests the rule was applied to
        Fault fault;
        QJsonObject source;
    };
    static QString parseRule(const QJsonObject &o, int index, Rule *rule);

    mutable std::mutex mutex_;  // guards rules_
    std::vector<Rule> rules_;
};
