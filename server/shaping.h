#pragma once
// Writing an answer, optionally shaped by a fault: cut after N bytes, stall after N bytes,
// or throttled to a byte rate.
#include "server/faults.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace httplib {
struct Response;
}

// An answer before it is written: an in-memory body or a byte range of a file.
struct Reply {
    int status = 200;
    std::string contentType = "text/plain; charset=utf-8";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string file;      // when set, the body is this file from offset to its end
    int64_t offset = 0;
    int64_t length = 0;    // bytes of the file range

    static Reply text(int status, const std::string &text);
    static Reply json(int status, const std::string &json);
};

// Sleeps that end early when the server resets its faults or shuts down, so a stalled or
// throttled answer never outlives its test.
class Waker
{
public:
    // True when the whole time passed; false when woken early.
    bool sleepFor(std::chrono::milliseconds duration);
    void wakeAll();
    bool stopping() const;
    void stop();

private:
    mutable std::mutex mutex_;  // guards generation_ and stopping_
    std::condition_variable wake_;
    uint64_t generation_ = 0;
    bool stopping_ = false;
};

// Fills the response from the reply, applying the cut, stall-after-bytes or throttle fault.
void writeReply(httplib::Response &res, Reply reply, const std::optional<Fault> &fault, Waker &waker);
