#pragma once
// Hand-offs to the GUI thread through Qt's event queue, told to the thread
// sanitizer. Qt orders what it queues with its own atomics and futexes, which
// the sanitizer does not see unless Qt itself is built with it; so an event
// written on one thread and read on the GUI thread would look unordered.
//
// The sender calls handOff(event) once it has written the event, just before
// posting it; the GUI thread calls takeOver(event) before anything reads it.
// Outside a thread sanitizer build both are empty.

#if defined(__SANITIZE_THREAD__)
#define PM_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define PM_THREAD_SANITIZER 1
#endif
#endif

#if defined(PM_THREAD_SANITIZER)
#include <sanitizer/tsan_interface.h>
#endif

namespace pm {

inline void handOff([[maybe_unused]] const void* event) {
#if defined(PM_THREAD_SANITIZER)
    __tsan_release(const_cast<void*>(event));
#endif
}

inline void takeOver([[maybe_unused]] const void* event) {
#if defined(PM_THREAD_SANITIZER)
    __tsan_acquire(const_cast<void*>(event));
#endif
}

} // namespace pm
