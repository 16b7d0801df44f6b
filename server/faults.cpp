/*
 * Turns a JSON array of rules into faults and decides, request by request, which fault applies if
 * one does. set() parses the whole array through parseRule() and swaps it in only when no rule was
 * refused; take() then walks the rules in order and counts matches as it goes. The rule list and
 * its counters are shared state, so set(), clear(), take() and describe() touch them under one
 * mutex, while parsing runs outside it. The fault is only handed back here; carrying it out is
 * left to the caller.
 */
#include "server/faults.h"

#include <QJsonObject>
#include <QRegularExpression>

#include <fnmatch.h>

namespace {

// A stall holds a request longer than any client time-out of the program (60 s at most).
constexpr int kDefaultStallSeconds = 65;
// An oversized answer for the client's limits; the server builds it in memory.
constexpr qint64 kMaxFillBytes = qint64(512) << 20;
// Upper bound of a stall, so a mistaken script cannot hold a server thread for long.
constexpr int kMaxStallSeconds = 600;

bool globMatch(const QString &pattern, const QString &text)
{
    return pattern.isEmpty() || fnmatch(pattern.toUtf8().constData(), text.toUtf8().constData(), 0) == 0;
}

} // namespace

// The names are the "action" words parseRule() accepts, so a new action needs both places changed.
QString Fault::actionName() const
{
    switch (action) {
    case FaultAction::Status: return QStringLiteral("status");
    case FaultAction::Stall: return QStringLiteral("stall");
    case FaultAction::Cut: return QStringLiteral("cut");
    case FaultAction::Throttle: return QStringLiteral("throttle");
    case FaultAction::Range: return QStringLiteral("range");
    }
    return {};
}

// Returns an empty string on success, else the problem. On failure *r may be half filled and must
// be dropped, as set() does.
QString FaultTable::parseRule(const QJsonObject &o, int index, Rule *r)
{
    static const QStringList known = {
        QStringLiteral("host"), QStringLiteral("path"), QStringLiteral("scheme"), QStringLiteral("method"),
        QStringLiteral("kind"), QStringLiteral("skip"), QStringLiteral("count"), QStringLiteral("action"),
        QStringLiteral("status"), QStringLiteral("body"), QStringLiteral("headers"), QStringLiteral("bytes"),
        QStringLiteral("rate"), QStringLiteral("seconds"), QStringLiteral("note"), QStringLiteral("start"),
        QStringLiteral("shift"), QStringLiteral("claim"), QStringLiteral("fill")};
    // A misspelt key would otherwise fall back to its default unnoticed. The check covers the keys
    // of all actions together: "rate" in a stall rule passes and is ignored.
    for (auto it = o.begin(); it != o.end(); ++it) {
        if (!known.contains(it.key()))
            return QStringLiteral("unknown key \"%1\"").arg(it.key());
    }
    // Only a missing key gets the fallback, which is not checked against lo and hi, so callers can
    // pass a value outside the range to detect absence. An explicit null is refused, and so is
    // 2.5, because it changes when cast to an integer.
    auto integer = [&](const char *key, qint64 lo, qint64 hi, qint64 fallback, qint64 *out) -> QString {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined()) {
            *out = fallback;
            return {};
        }
        const double d = v.toDouble(-1e300);
        if (!v.isDouble() || d != double(qint64(d)) || d < double(lo) || d > double(hi))
            return QStringLiteral("\"%1\" must be an integer from %2 to %3").arg(QLatin1String(key)).arg(lo).arg(hi);
        *out = qint64(d);
        return {};
    };
    QString err;
    qint64 n = 0;
    // Lower-cased because fnmatch compares case; the other patterns are kept as written.
    r->host = o.value(QStringLiteral("host")).toString().toLower();
    r->path = o.value(QStringLiteral("path")).toString();
    r->scheme = o.value(QStringLiteral("scheme")).toString();
    r->method = o.value(QStringLiteral("method")).toString();
    if (!(err = integer("kind", -1, 255, -1, &n)).isEmpty()) return err;
    r->kind = int(n);
    if (!(err = integer("skip", 0, 1000000, 0, &n)).isEmpty()) return err;
    r->skip = int(n);
    if (!(err = integer("count", 0, 1000000, 1, &n)).isEmpty()) return err;
    r->count = int(n);

    Fault &f = r->fault;
    f.rule = index;
    const QString action = o.value(QStringLiteral("action")).toString(QStringLiteral("status"));
    if (action == QLatin1String("status")) {
        f.action = FaultAction::Status;
        if (!(err = integer("status", 100, 999, -1, &n)).isEmpty()) return err;
        // Only the fallback -1 can be negative here, so this means the key is missing.
        if (n < 0)
            return QStringLiteral("a status rule needs \"status\"");
        f.status = int(n);
        f.body = o.value(QStringLiteral("body")).toString().toUtf8();
        if (!(err = integer("fill", 0, kMaxFillBytes, 0, &n)).isEmpty()) return err;
        f.fill = n;
        const QJsonObject headers = o.value(QStringLiteral("headers")).toObject();
        static const QRegularExpression token(QStringLiteral("^[A-Za-z0-9-]+$"));
        for (auto it = headers.begin(); it != headers.end(); ++it) {
            // A JSON number is written as a whole number: 12.7 becomes "12".
            const QString value = it.value().isDouble() ? QString::number(qint64(it.value().toDouble())) : it.value().toString();
            if (!token.match(it.key()).hasMatch() || value.contains(QLatin1Char('\r')) || value.contains(QLatin1Char('\n')))
                return QStringLiteral("header \"%1\" is not a plain header").arg(it.key());
            f.headers.append({it.key().toLatin1(), value.toUtf8()});
        }
    } else if (action == QLatin1String("stall")) {
        f.action = FaultAction::Stall;
        if (!(err = integer("seconds", 0, kMaxStallSeconds, kDefaultStallSeconds, &n)).isEmpty()) return err;
        f.seconds = int(n);
        // Without "bytes" a stall keeps -1, distinct from an explicit 0; a cut below defaults to
        // 0.
        if (!(err = integer("bytes", -1, qint64(1) << 40, -1, &n)).isEmpty()) return err;
        f.bytes = n;
    } else if (action == QLatin1String("cut")) {
        f.action = FaultAction::Cut;
        if (!(err = integer("bytes", 0, qint64(1) << 40, 0, &n)).isEmpty()) return err;
        f.bytes = n;
    } else if (action == QLatin1String("throttle")) {
        f.action = FaultAction::Throttle;
        if (!(err = integer("rate", 1, qint64(1) << 40, -1, &n)).isEmpty()) return err;
        if (n < 1)
            return QStringLiteral("a throttle rule needs \"rate\" (bytes per second)");
        f.rate = n;
    } else if (action == QLatin1String("range")) {
        f.action = FaultAction::Range;
        if (!(err = integer("start", -1, qint64(1) << 40, -1, &n)).isEmpty()) return err;
        f.start = n;
        if (!(err = integer("shift", -(qint64(1) << 40), qint64(1) << 40, 0, &n)).isEmpty()) return err;
        f.shift = n;
        const QString claim = o.value(QStringLiteral("claim")).toString(QStringLiteral("served"));
        if (claim == QLatin1String("served"))
            f.claim = RangeClaim::Served;
        else if (claim == QLatin1String("asked"))
            f.claim = RangeClaim::Asked;
        else if (claim == QLatin1String("none"))
            f.claim = RangeClaim::None;
        else
            return QStringLiteral("\"claim\" must be \"served\", \"asked\" or \"none\"");
    } else {
        return QStringLiteral("unknown action \"%1\"").arg(action);
    }
    // Kept as given, so describe() can show the rule in its own words.
    r->source = o;
    return {};
}

// On failure *error is written and the rules in force stay, counters included.
bool FaultTable::set(const QJsonArray &rules, QString *error)
{
    std::vector<Rule> next;
    for (int i = 0; i < rules.size(); ++i) {
        if (!rules.at(i).isObject()) {
            *error = QStringLiteral("rule %1 is not an object").arg(i);
            return false;
        }
        Rule r;
        const QString problem = parseRule(rules.at(i).toObject(), i, &r);
        if (!problem.isEmpty()) {
            *error = QStringLiteral("rule %1: %2").arg(i).arg(problem);
            return false;
        }
        next.push_back(std::move(r));
    }
    std::lock_guard<std::mutex> lock(mutex_);
    rules_ = std::move(next);
    return true;
}

void FaultTable::clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    rules_.clear();
}

// The first rule that matches and is due wins, and later rules do not see that request. With skip
// 2 and count 1, the first two matching requests pass this rule by, the third gets the fault, and
// from the fourth on the rule is spent.
std::optional<Fault> FaultTable::take(const RequestFacts &q)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (Rule &r : rules_) {
        // Count 0 means no limit. A spent rule is left before matching, so its seen stops growing
        // too.
        if (r.count != 0 && r.used >= r.count)
            continue;
        if (!globMatch(r.host, q.host) || !globMatch(r.path, q.path) || !globMatch(r.scheme, q.scheme)
            || !globMatch(r.method, q.method) || (r.kind >= 0 && r.kind != q.kind))
            continue;
        // A skipped request still goes on to the rules after this one, which may count it or
        // answer it.
        if (r.seen++ < r.skip)
            continue;
        ++r.used;
        // A copy made under the lock, so a later set() or clear() cannot change it.
        return r.fault;
    }
    return std::nullopt;
}

QJsonArray FaultTable::describe() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    QJsonArray out;
    for (const Rule &r : rules_) {
        QJsonObject o = r.source;
        // parseRule() does not know "used" and "seen", so this output cannot go back into set()
        // unless they are removed.
        o.insert(QStringLiteral("used"), r.used);
        o.insert(QStringLiteral("seen"), r.seen);
        out.append(o);
    }
    return out;
}
