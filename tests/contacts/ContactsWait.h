#pragma once
// Waiting on a Contacts object's sync thread, with a watchdog.

#include "contacts/Contacts.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// Polls `done` until it holds or `limit` passes; its last answer.
template <typename F>
bool waitUntil(F done, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) {
            return done();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// syncNow and the states it answers with.
inline std::vector<SourceState> syncAndWait(Contacts& contacts) {
    std::mutex lock;
    std::condition_variable cv;
    bool answered = false;
    std::vector<SourceState> got;
    contacts.syncNow([&](const std::vector<SourceState>& states) {
        std::lock_guard hold(lock);
        got = states;
        answered = true;
        cv.notify_all();
    });
    std::unique_lock hold(lock);
    cv.wait_for(hold, std::chrono::seconds(60), [&] { return answered; });
    return got;
}

inline std::string nameOf(const Contacts& contacts, const std::string& number,
                          const std::string& e164 = {}) {
    const auto found = contacts.lookUp(number, e164);
    return found ? found->name + " @" + found->source : std::string();
}
