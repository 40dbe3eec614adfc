#pragma once
// The one way the outputs of calls say what went wrong (a history that
// cannot be written, a broker that is away, a sink that is stuck): on
// standard error always, and on the status line with a stamp while the
// window lives. Never into the log, which stays a log of calls.
//
// Any thread; say never waits for another thread.

#include <atomic>
#include <functional>
#include <string>

class Problems {
public:
    // Shows a stamped text on the status line; any thread.
    using StatusLine = std::function<void(const std::string& stamped)>;

    explicit Problems(StatusLine statusLine = {}) : statusLine(std::move(statusLine)) {}

    void say(const std::string& text);
    // From now on standard error only: the window is going.
    void quiet() { silent = true; }

private:
    StatusLine statusLine;
    std::atomic<bool> silent{false};
};
