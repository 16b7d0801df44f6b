/*
 * Sends a finished Reply through httplib, either whole or piece by piece. A file range, or a
 * non-empty body under a fault other than Status, gets a content provider that httplib calls with
 * a growing offset until the announced length is out or the provider returns false. The provider
 * shares ownership of its Source but keeps only a reference to the Waker, so the Waker must
 * outlive the response. Stalls and throttles sleep on that Waker, which lets another thread end
 * them early.
 */
#include "server/shaping.h"

#include <httplib.h>

#include <algorithm>
#include <fstream>
#include <memory>

namespace {

// Bytes handed to the socket per provider call: large enough for speed, small enough that a
// shutdown is noticed between calls.
constexpr size_t kChunk = 64 * 1024;
// A throttled answer sends one slice per tick.
constexpr int64_t kThrottleTickMs = 100;
// A throttled answer ends (the connection closes) after this long, whatever the rate.
constexpr auto kMaxThrottle = std::chrono::minutes(10);

// Where the provider takes its bytes from: file when it is set, otherwise memory.
struct Source {
    std::string memory;
    std::unique_ptr<std::ifstream> file;
    // Position in the file of the body's first byte; the provider's offsets count from here.
    int64_t base = 0;
};

} // namespace

// Ends a non-empty text with exactly the newline it lacks; an empty text stays empty.
Reply Reply::text(int status, const std::string &text)
{
    Reply r;
    r.status = status;
    r.body = text;
    if (!r.body.empty() && r.body.back() != '\n')
        r.body.push_back('\n');
    return r;
}

Reply Reply::json(int status, const std::string &json)
{
    Reply r;
    r.status = status;
    r.contentType = "application/json";
    r.body = json;
    return r;
}

// Only a wakeAll() made after the generation is read counts, while an earlier stop() ends the
// sleep at once. wait_for returns the predicate's value, false after a full wait, hence the
// negation.
bool Waker::sleepFor(std::chrono::milliseconds duration)
{
    std::unique_lock<std::mutex> lock(mutex_);
    const uint64_t start = generation_;
    return !wake_.wait_for(lock, duration, [&] { return stopping_ || generation_ != start; });
}

void Waker::wakeAll()
{
    {
        // Changed under the lock, so a sleeper between its check and its wait cannot miss the
        // notification.
        std::lock_guard<std::mutex> lock(mutex_);
        ++generation_;
    }
    wake_.notify_all();
}

bool Waker::stopping() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return stopping_;
}

void Waker::stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
}

void writeReply(httplib::Response &res, Reply reply, const std::optional<Fault> &fault, Waker &waker)
{
    res.status = reply.status;
    for (const auto &h : reply.headers)
        res.set_header(h.first.c_str(), h.second);

    const bool shaped = fault && fault->action != FaultAction::Status;
    // httplib sends no length for an empty provider answer; an empty body is sent as such.
    if (!reply.file.empty() && reply.length == 0)
        reply.file.clear();
    if (reply.file.empty() && (!shaped || reply.body.empty())) {
        res.set_content(reply.body, reply.contentType.c_str());
        return;
    }

    // The provider runs after this function returns and httplib needs it copyable, so the stream
    // is held through a shared pointer.
    auto source = std::make_shared<Source>();
    int64_t length = 0;
    if (reply.file.empty()) {
        source->memory = std::move(reply.body);
        length = int64_t(source->memory.size());
    } else {
        source->file = std::make_unique<std::ifstream>(reply.file, std::ios::binary);
        source->base = reply.offset;
        length = reply.length;
        // Checked before a provider is set, while a proper error answer is still possible; later
        // failures can only break the connection.
        if (!*source->file) {
            res.status = 500;
            res.set_content("lesson file cannot be read\n", "text/plain");
            return;
        }
    }

    // The limit after which a cut closes the connection, or a stall holds it and then closes it.
    int64_t limit = -1;
    int stallSeconds = 0;
    int64_t rate = 0;
    if (shaped) {
        switch (fault->action) {
        case FaultAction::Cut: limit = fault->bytes; break;
        case FaultAction::Stall: limit = fault->bytes; stallSeconds = fault->seconds; break;
        case FaultAction::Throttle: rate = fault->rate; break;
        case FaultAction::Status:
        case FaultAction::Range: break;
        }
    }

    const auto deadline = std::chrono::steady_clock::now() + kMaxThrottle;
    res.set_content_provider(
        size_t(length), reply.contentType.c_str(),
        [source, limit, stallSeconds, rate, deadline, &waker](size_t offset, size_t remaining, httplib::DataSink &sink) {
            if (waker.stopping() || (rate > 0 && std::chrono::steady_clock::now() > deadline))
                return false;
            size_t want = std::min(remaining, kChunk);
            if (limit >= 0) {
                if (int64_t(offset) >= limit) {
                    if (stallSeconds > 0)
                        waker.sleepFor(std::chrono::seconds(stallSeconds));
                    return false;  // closes the connection in the middle of the body
                }
                // With a limit of 100000 and a longer body, the calls send 65536 and then 34464
                // bytes, and the third ends the answer.
                want = std::min(want, size_t(limit - int64_t(offset)));
            }
            int64_t sleepMs = 0;
            if (rate > 0) {
                // A rate of 50000 gives 5000 bytes and a 100 ms sleep; a rate of 5 gives the
                // minimum of 1 byte and 200 ms. The sleep follows from the bytes really sent, so
                // the rate also holds when another cap made the piece smaller.
                const int64_t slice = std::max<int64_t>(1, rate * kThrottleTickMs / 1000);
                want = std::min(want, size_t(slice));
                sleepMs = int64_t(want) * 1000 / rate;
            }
            std::string buffer;
            const char *data = nullptr;
            if (source->file) {
                buffer.resize(want);
                source->file->seekg(source->base + int64_t(offset));
                source->file->read(&buffer[0], std::streamsize(want));
                // The length is already announced, so a file that turns out shorter ends the
                // connection.
                if (source->file->gcount() != std::streamsize(want))
                    return false;
                data = buffer.data();
            } else {
                data = source->memory.data() + offset;
            }
            if (!sink.write(data, want))
                return false;
            if (sleepMs > 0 && !waker.sleepFor(std::chrono::milliseconds(sleepMs)))
                return !waker.stopping();
            return true;
        });
}
