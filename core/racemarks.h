#pragma once
// Hand-overs ThreadSanitizer cannot see. Qt is not built with the sanitizer: a queued signal
// or call crosses threads through Qt's own event queue and futex-based locks, so the sanitizer
// would take the receiver's reads of what the sender wrote for races. In a build with
// -fsanitize=thread every signal emitted releases one mark and every event delivered acquires
// it (core/racemarks_tsan.cpp, linked into every program of that build); the few places that
// post to another thread without a signal mark the hand-over themselves, and so does the end
// of a QThread::wait() (the ended thread's finished() signal released the mark). Elsewhere
// these are empty.
#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void *addr);
extern "C" void __tsan_release(void *addr);

namespace racemarks {
inline char &queueMark()
{
    static char mark;
    return mark;
}
// Sender: everything written so far is visible to the receiver of what is posted next.
inline void posted() { __tsan_release(&queueMark()); }
// Receiver: what a sender wrote before posting is visible from here on.
inline void delivered() { __tsan_acquire(&queueMark()); }
} // namespace racemarks
#else
namespace racemarks {
inline void posted() {}
inline void delivered() {}
} // namespace racemarks
#endif
