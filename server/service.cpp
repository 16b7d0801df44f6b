/*
 * Answers the requests of the http and https listeners, playing a different server for each Host
 * name: control API, application server, downloads, web site or lesson servers. Outside the
 * control API, handle takes at most one fault rule per request, gets a Reply from the fault or
 * from the chosen server, logs the request and passes the Reply to writeReply. Worker threads run
 * this concurrently and share the fault table, journal, content, waker and update answer;
 * updateMutex_ guards the update answer. Failed exam results recorded by outbox determine the wait
 * that examPermission reports later.
 */
#include "server/service.h"

#include "server/frames.h"
#include "server/site.h"

#include <QDateTime>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>

#include <httplib.h>

#include <algorithm>
#include <cstdio>

namespace {

// Request bodies kept in the log (hex) up to this size: frames are far smaller.
constexpr int kMaxLoggedBody = 64 * 1024;
// Control-API texts such as the update answer stay short.
constexpr int kMaxUpdateAnswer = 256;

std::string compact(const QJsonArray &a) { return QJsonDocument(a).toJson(QJsonDocument::Compact).toStdString(); }
std::string compact(const QJsonObject &o) { return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString(); }

// A non-negative decimal integer query value; -1 when missing or malformed.
qint64 decimal(const httplib::Request &req, const char *key)
{
    // A key given twice counts as malformed: r=1&r=2 yields -1 instead of silently picking one of
    // them.
    if (req.get_param_value_count(key) != 1)
        return -1;
    const std::string v = req.get_param_value(key);
    // Fifteen digits always fit a 64-bit integer, so stoll cannot throw out_of_range. The digit
    // test also refuses signs and blanks, which stoll itself would accept.
    if (v.empty() || v.size() > 15 || v.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    return std::stoll(v);
}

// The request's headers as "Name: value" lines (in httplib's order, by name), without the
// peer addresses httplib files among them: what a client sent, to compare two clients' requests.
QJsonArray headerLines(const httplib::Request &req)
{
    QJsonArray out;
    for (const auto &h : req.headers) {
        // rfind with position 0 tests the start of the name and nothing further along, so this is
        // a prefix check.
        if (h.first.rfind("REMOTE_", 0) == 0 || h.first.rfind("LOCAL_", 0) == 0)
            continue;
        out.append(QString::fromStdString(h.first + ": " + h.second));
    }
    return out;
}

// Goes by the last suffix in lower case, so "A.JPG" gives image/jpeg; an unknown or absent suffix
// gives the generic binary type.
std::string mimeFor(const QString &name)
{
    const QString ext = QFileInfo(name).suffix().toLower();
    if (ext == QLatin1String("png")) return "image/png";
    if (ext == QLatin1String("jpg") || ext == QLatin1String("jpeg")) return "image/jpeg";
    if (ext == QLatin1String("svg")) return "image/svg+xml";
    if (ext == QLatin1String("webp")) return "image/webp";
    return "application/octet-stream";
}

} // namespace

// The request as handle decoded it, shared by rule matching, dispatch and the log. The query stays
// raw because lessonServer needs to know which parameter came first. The kind stays -1 unless a
// non-empty POST reaches the application host.
struct Service::Seen {
    QString scheme, host, method, path, query;
    int kind = -1;
};

// update_ starts as a copy of the configured answer: POST /update replaces the copy, and POST
// /reset restores it from options_. Content is loaded by a separate call so that main can print
// the error and exit.
Service::Service(const Options &options)
    : options_(options)
    , update_(options.update)
{
}

// Serves both the start-up script and POST /faults. Either kind of failure, bad JSON or a
// malformed rule, leaves the rules in force untouched.
bool Service::loadFaults(const QByteArray &json, QString *error)
{
    QJsonParseError perr;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &perr);
    if (!doc.isArray()) {
        *error = QStringLiteral("a fault script is a JSON array of rules (%1)").arg(perr.errorString());
        return false;
    }
    return faults_.set(doc.array(), error);
}

// The steps depend on their order: the fault is taken before any server code runs, and the log
// entry is written before the answer goes out, so a client that has its answer can already find
// the request in the log.
void Service::handle(const httplib::Request &req, httplib::Response &res, bool tls)
{
    Seen seen;
    seen.scheme = tls ? QStringLiteral("https") : QStringLiteral("http");
    seen.host = QString::fromStdString(req.get_header_value("Host")).toLower();
    // Rules and host options are compared without a port: "app.veltorin.test:8080" becomes
    // "app.veltorin.test".
    const int colon = seen.host.lastIndexOf(QLatin1Char(':'));
    if (colon >= 0)
        seen.host.truncate(colon);
    seen.method = QString::fromStdString(req.method);
    seen.path = QString::fromStdString(req.path);
    const QString target = QString::fromStdString(req.target);
    const int question = target.indexOf(QLatin1Char('?'));
    seen.query = question >= 0 ? target.mid(question + 1) : QString();

    // Control requests return before the fault table and the journal are touched, so reading the
    // log or setting rules neither uses up a rule nor adds an entry.
    if (seen.host == options_.ctlHost) {
        writeReply(res, tls ? Reply::text(404, "the control API answers over http only") : control(req), std::nullopt, waker_);
        return;
    }

    const bool app = seen.host == options_.appHost;
    // The kind is read before the frame is parsed, so a rule can match a frame that would be
    // refused. The quint8 cast keeps high bytes positive: 0xC8 gives 200, not -56, and cannot be
    // confused with -1 for "no kind".
    if (app && seen.method == QLatin1String("POST") && !req.body.empty())
        seen.kind = quint8(req.body[0]);
    // take counts the request against the rules and uses one up, so it must run exactly once per
    // request.
    std::optional<Fault> fault = faults_.take({seen.scheme, seen.host, seen.method, seen.path, seen.kind});

    Reply reply;
    // A Status fault replaces the server's work altogether: an upload answered this way is neither
    // decoded nor recorded.
    if (fault && fault->action == FaultAction::Status) {
        reply.status = fault->status;
        reply.body = fault->body.toStdString();
        // Padding only lengthens: a 2-byte body with fill 10 gets 8 spaces, while a body already
        // longer than fill is left whole.
        if (qint64(reply.body.size()) < fault->fill)
            reply.body.resize(size_t(fault->fill), ' ');
        for (const auto &h : qAsConst(fault->headers))
            reply.headers.emplace_back(h.first.toStdString(), h.second.toStdString());
    } else {
        // This stall holds the worker thread before the answer is worked out, then continues
        // normally, so the answer reflects the state after the wait, such as a shorter exam wait.
        if (fault && fault->action == FaultAction::Stall && fault->bytes < 0)
            waker_.sleepFor(std::chrono::seconds(fault->seconds));
        // The number serves here just as a yes or no: all lesson hosts answer from the same
        // content.
        const int dl = lessonServerNumber(seen.host);
        if (app)
            reply = appServer(req, seen);
        else if (seen.host == options_.filesHost)
            reply = downloadServer(req);
        else if (seen.host == options_.wwwHost)
            reply = seen.method == QLatin1String("GET") || seen.method == QLatin1String("HEAD")
                        ? sitePage(seen.path, content_, {options_.domain, options_.filesHost})
                        : Reply::text(405, "the web site answers GET only");
        else if (dl >= 0)
            reply = lessonServer(req, seen.query, fault && fault->action == FaultAction::Range ? &*fault : nullptr);
        else
            reply = Reply::text(421, "no server of this name here");
    }

    // The time is taken after any stall above, and the status is the one chosen for the reply,
    // even if a Cut fault then breaks off its body.
    QJsonObject entry{
        {QStringLiteral("time"), QDateTime::currentMSecsSinceEpoch()},
        {QStringLiteral("scheme"), seen.scheme},
        {QStringLiteral("host"), seen.host},
        {QStringLiteral("method"), seen.method},
        {QStringLiteral("path"), seen.path},
        {QStringLiteral("target"), target},
        {QStringLiteral("query"), seen.query},
        {QStringLiteral("status"), reply.status},
        {QStringLiteral("fault"), fault ? fault->actionName() : QString()},
    };
    if (seen.kind >= 0)
        entry.insert(QStringLiteral("kind"), seen.kind);
    entry.insert(QStringLiteral("headers"), headerLines(req));
    // A body over the limit is left out entirely rather than logged in part.
    if (app && !req.body.empty() && req.body.size() <= size_t(kMaxLoggedBody))
        entry.insert(QStringLiteral("body"), QString::fromLatin1(QByteArray::fromStdString(req.body).toHex()));
    if (options_.verbose)
        std::fprintf(stderr, "%s %s://%s%s %d %s\n", qPrintable(seen.method), qPrintable(seen.scheme), qPrintable(seen.host),
                     qPrintable(QString::fromStdString(req.target)), reply.status, qPrintable(entry.value(QStringLiteral("fault")).toString()));
    journal_.logRequest(std::move(entry));

    // Picks the faults that still have to act while the body is sent: Cut, Throttle and a Stall
    // after some bytes. Status and Range have already changed the reply, and a Stall with negative
    // bytes has already waited; passing it on would hand the same stall over twice.
    const bool shapes = fault && fault->action != FaultAction::Status && fault->action != FaultAction::Range
                        && !(fault->action == FaultAction::Stall && fault->bytes < 0);
    writeReply(res, std::move(reply), shapes ? fault : std::nullopt, waker_);
}

Reply Service::appServer(const httplib::Request &req, Seen &seen)
{
    if (seen.path != QLatin1String("/"))
        return Reply::text(404, "the application server answers at /");
    if (seen.method != QLatin1String("POST"))
        return Reply::text(405, "the application server takes POST frames");
    // Without this type httplib would parse the body as a form.
    if (req.get_header_value("Content-Type").rfind("application/octet-stream", 0) != 0)
        return Reply::text(415, "frames are sent as application/octet-stream");
    const QByteArray body = QByteArray::fromStdString(req.body);
    frames::Frame frame;
    const QString problem = frames::parse(body, &frame);
    if (!problem.isEmpty())
        return Reply::text(400, problem.toStdString());
    // Outbox kinds also get the undivided body, because the upload record keeps the frame as
    // received.
    switch (frame.kind) {
    case frames::Refresh: return refresh(frame.lid, frame.payload);
    case frames::ExamPermission: return examPermission(frame.lid, frame.payload);
    case frames::WatchRecord:
    case frames::ExamResult: return outbox(frame.kind, frame.lid, frame.payload, body);
    default: return Reply::text(400, QStringLiteral("unknown request kind %1").arg(frame.kind).toStdString());
    }
}

Reply Service::refresh(const QByteArray &lid, const QByteArray &payload)
{
    frames::RefreshRequest r;
    const QString problem = frames::parseRefresh(payload, &r);
    if (!problem.isEmpty())
        return Reply::text(400, problem.toStdString());
    const auto course = content_.find(lid, r.cid);
    if (!course)
        return Reply::text(options_.unknownStatus, "unknown course");
    // A configured refusal comes before the stamp check, so even a client with the current
    // documents is refused.
    if (course->refreshStatus != 0)
        return Reply::text(course->refreshStatus, "course refused");
    // A stamp is a version token: any stamp but the current one gets the documents.
    if (r.stamp == course->stamp)
        return Reply::json(200, "{}");
    return Reply::json(200, course->refreshAnswer.toStdString());
}

// The request names no cid, so the courses sharing this lid are searched in turn and the first one
// that has the exam answers.
Reply Service::examPermission(const QByteArray &lid, const QByteArray &payload)
{
    QByteArray examId;
    const QString problem = frames::parseExamId(payload, &examId);
    if (!problem.isEmpty())
        return Reply::text(400, problem.toStdString());
    const auto courses = content_.withLid(lid);
    if (courses.empty())
        return Reply::text(options_.unknownStatus, "unknown course");
    const QString examHex = QString::fromLatin1(examId.toHex());
    for (const auto &course : courses) {
        const auto it = course->exams.constFind(examHex);
        if (it == course->exams.constEnd())
            continue;
        qint64 wait = it->wait;
        const qint64 failed = journal_.lastFailedAttempt(course->lidHex + examHex);
        // A negative time means no failed attempt is on record. With a retake of 60 s, a failure
        // at 100000 ms and a clock at 130500 ms, left is 29500 and the wait becomes 30 s. Rounding
        // up keeps a client from returning too early. Once the retake time is over, left is no
        // longer positive and the exam's own wait applies.
        if (it->retake > 0 && failed >= 0) {
            const qint64 left = failed + it->retake * 1000 - QDateTime::currentMSecsSinceEpoch();
            wait = std::max(wait, (left + 999) / 1000);
        }
        Reply r = Reply::json(200, "{}");
        // The wait travels in this header, in whole seconds and never below 0; the body stays an
        // empty object.
        r.headers.emplace_back("x-wait", std::to_string(std::max<qint64>(0, wait)));
        return r;
    }
    return Reply::text(404, "no such exam in this course");
}

// Builds the record first and stores it only if the payload decodes. An exam result for an exam
// that no course with this lid has is still accepted, but without "cid" and "passed".
Reply Service::outbox(int kind, const QByteArray &lid, const QByteArray &payload, const QByteArray &body)
{
    QJsonObject record{
        {QStringLiteral("kind"), kind},
        {QStringLiteral("lid"), QString::fromLatin1(lid.toHex())},
        {QStringLiteral("received"), QDateTime::currentMSecsSinceEpoch()},
        {QStringLiteral("body"), QString::fromLatin1(body.toHex())},
    };
    const auto courses = content_.withLid(lid);
    QString problem;
    if (kind == frames::WatchRecord) {
        problem = frames::decodeWatchRecord(payload, &record);
    } else {
        // The ids come from each course with this lid, so that exam ids of unusual length can be
        // recognised in the payload.
        QList<QByteArray> examIds;
        for (const auto &course : courses) {
            for (const ExamPolicy &p : course->exams)
                examIds.append(p.id);
        }
        problem = frames::decodeExamResult(payload, examIds, &record);
        // A failed result starts the exam's retake wait for the permission answer.
        const QString examHex = record.value(QStringLiteral("exam")).toString();
        for (const auto &course : courses) {
            const auto it = course->exams.constFind(examHex);
            if (!problem.isEmpty() || it == course->exams.constEnd())
                continue;
            record.insert(QStringLiteral("cid"), course->cidHex);
            const int correct = record.value(QStringLiteral("correct")).toInt();
            // Compares the percentage rounded to the nearest whole number: 7 of 9 gives (1400 + 9)
            // / 18 = 78, which passes a mark of 78. An exam with no questions never fails, and the
            // test for it also prevents a division by zero.
            const bool failed = it->questions > 0 && (correct * 200 + it->questions) / (2 * it->questions) < it->mark;
            record.insert(QStringLiteral("passed"), !failed);
            // The key must be built exactly as in examPermission, or the retake wait would not be
            // found. It holds no cid, so courses with the same lid share their failed attempts.
            if (failed)
                journal_.noteFailedAttempt(course->lidHex + examHex, QDateTime::currentMSecsSinceEpoch());
            break;
        }
    }
    if (!problem.isEmpty())
        return Reply::text(400, problem.toStdString());
    journal_.addUpload(std::move(record));
    return Reply::json(200, "{}");
}

Reply Service::downloadServer(const httplib::Request &req)
{
    const QString path = QString::fromStdString(req.path);
    if (req.method != "GET" && req.method != "HEAD")
        return Reply::text(405, "the download server answers GET only");
    if (path == QLatin1String("/players/")) {
        Reply r;
        // A control request on another thread may be replacing the string meanwhile.
        std::lock_guard<std::mutex> lock(updateMutex_);
        r.body = update_.toStdString();  // exactly "min-latest", no line break
        return r;
    }
    if (path.startsWith(QLatin1String("/img/"))) {
        const QString name = path.mid(5);
        const QString file = content_.imagePath(name);
        if (file.isEmpty())
            return Reply::text(404, "no such picture");
        Reply r;
        r.contentType = mimeFor(name);
        r.file = file.toStdString();
        r.length = QFileInfo(file).size();
        return r;
    }
    return Reply::text(404, "not found");
}

// The order of the checks decides which status a client sees: an outdated player gets 581 even for
// a course that does not exist, and a wrong access part gets 584 before the lesson name is looked
// at. A non-null range is a Range fault that alters the finished answer.
Reply Service::lessonServer(const httplib::Request &req, const QString &query, const Fault *range)
{
    if (req.method != "GET" && req.method != "HEAD")
        return Reply::text(405, "lesson servers answer GET only");
    // /<lid hex>/<access>/<cid hex>/<file name>
    const QStringList parts = QString::fromStdString(req.path).split(QLatin1Char('/'));
    // The leading slash makes the first part empty, so a path of four names splits into five
    // parts.
    if (parts.size() != 5 || !parts.at(0).isEmpty())
        return Reply::text(404, "lesson paths are /lid/access/cid/file");
    const qint64 bytes = decimal(req, "bytes");
    const qint64 retry = decimal(req, "r");
    const qint64 format = decimal(req, "f");
    const qint64 version = decimal(req, "v");
    // All four parameters must be present, though r and f have no further effect here.
    if (bytes < 0 || retry < 0 || format < 0 || version < 0)
        return Reply::text(400, "bytes, r, f and v must be decimal numbers");
    if (version < options_.minVersion)
        return Reply::text(581, "this lesson needs a newer player");
    // 24 hex digits are the 12 bytes of an id. The check has to come first because fromHex skips
    // characters that are not hex digits instead of failing.
    if (!ContentStore::isHex(parts.at(1), 24) || !ContentStore::isHex(parts.at(3), 24))
        return Reply::text(580, "unknown course");
    const auto course = content_.find(QByteArray::fromHex(parts.at(1).toLatin1()), QByteArray::fromHex(parts.at(3).toLatin1()));
    if (!course)
        return Reply::text(580, "unknown course");
    if (parts.at(2) != course->access)
        return Reply::text(584, "no access to this course");
    static const QRegularExpression lessonFile(QStringLiteral("^([0-9a-f]{24})(L?)\\.velt$"));
    const QRegularExpressionMatch m = lessonFile.match(parts.at(4));
    // The captured id leaves out the optional L, so both file variants of a lesson are looked up
    // under one id.
    if (!m.hasMatch() || !course->lessons.contains(m.captured(1)))
        return Reply::text(580, "no such lesson");
    const QString file = course->folder + QStringLiteral("/files/") + parts.at(4);
    const QFileInfo info(file);
    if (!info.isFile())
        return Reply::text(582, "this lesson is not uploaded yet");
    // An offset equal to the size is not an error: the client has the whole file and gets an empty
    // body.
    if (bytes > info.size()) {
        // The client's file is longer than ours: make it start over. The player asks with
        // "bytes" first and restarts on 500; the download queue restarts on 400.
        return query.startsWith(QLatin1String("bytes=")) ? Reply::text(500, "offset beyond the end: start again")
                                                        : Reply::text(400, "offset beyond the end: start again");
    }
    Reply r;
    r.contentType = "application/octet-stream";
    r.file = file.toStdString();
    r.offset = bytes;
    // For a 1000-byte file and bytes=400 this sends 600 bytes from offset 400. The offset is a
    // query value, so the normal answer carries no Content-Range.
    r.length = info.size() - bytes;
    if (range) {
        // A misbehaving server: another part of the file than asked, named as the rule says
        // (the whole file and the empty rest at the end are a plain 200).
        const qint64 size = info.size();
        // The clamp keeps the offset within the file whatever the rule says. With size 1000,
        // bytes=400 and shift -100, 700 bytes go out from offset 300. Claim Served names them
        // "bytes 300-999/1000", Asked names a start of 400 instead, and None sends no
        // Content-Range at all.
        const qint64 sent = std::clamp<qint64>(range->start >= 0 ? range->start : bytes + range->shift, 0, size);
        r.offset = sent;
        r.length = size - sent;
        const qint64 named = range->claim == RangeClaim::Asked ? bytes : sent;
        if (range->claim != RangeClaim::None && named > 0 && sent < size) {
            r.status = 206;
            r.headers.emplace_back("Content-Range",
                                   QStringLiteral("bytes %1-%2/%3").arg(named).arg(named + r.length - 1).arg(size).toStdString());
        }
    }
    return r;
}

// Gives the N of a dlN host in the configured domain, or -1. With three servers, dl2 gives 2 and
// dl3 gives -1. Leading zeros as in dl01 do not match, and the limit of three digits keeps toInt
// in range.
int Service::lessonServerNumber(const QString &host) const
{
    static const QRegularExpression dl(QStringLiteral("^dl(0|[1-9][0-9]{0,2})\\.(.+)$"));
    const QRegularExpressionMatch m = dl.match(host);
    if (!m.hasMatch() || m.captured(2) != options_.domain)
        return -1;
    const int n = m.captured(1).toInt();
    return n < options_.dlServers ? n : -1;
}

// Matches method and path together, so a known path with the wrong method also ends in the 404
// that lists the calls.
Reply Service::control(const httplib::Request &req)
{
    const std::string &p = req.path;
    const bool get = req.method == "GET";
    const bool post = req.method == "POST";
    if (get && p == "/health")
        return Reply::text(200, "ok");
    if (get && p == "/requests")
        return Reply::json(200, compact(journal_.requests()));
    if (get && p == "/uploads")
        return Reply::json(200, compact(journal_.uploads()));
    if (get && p == "/faults")
        return Reply::json(200, compact(faults_.describe()));
    if (post && p == "/faults") {
        QString error;
        if (!loadFaults(QByteArray::fromStdString(req.body), &error))
            return Reply::text(400, error.toStdString());
        // Called once the new rules are in force, so that anything the waker releases runs under
        // the new script.
        waker_.wakeAll();
        return Reply::json(200, compact(faults_.describe()));
    }
    if (post && p == "/reset") {
        // Brings back the state of a server started without a script: no rules, empty logs, no
        // failed exam attempts and the configured update answer. Course content is not read again;
        // that is what /reload does.
        faults_.clear();
        journal_.clear();
        waker_.wakeAll();
        std::lock_guard<std::mutex> lock(updateMutex_);
        update_ = options_.update;
        return Reply::text(200, "reset");
    }
    if (post && p == "/reload") {
        QString error;
        if (!content_.reload(&error))
            return Reply::text(500, error.toStdString());
        return Reply::json(200, compact(QJsonObject{{QStringLiteral("courses"), int(content_.snapshot()->size())}}));
    }
    if (post && p == "/update") {
        // Length is the sole check; the text is then served exactly as posted until the next
        // /update or /reset.
        if (req.body.size() > size_t(kMaxUpdateAnswer))
            return Reply::text(400, "the update answer is a short text such as 20-24");
        std::lock_guard<std::mutex> lock(updateMutex_);
        update_ = QString::fromStdString(req.body);
        return Reply::text(200, "update answer set");
    }
    return Reply::text(404, "control API: GET /health /requests /uploads /faults, POST /faults /reset /reload /update");
}
