// Growing pauses between reconnection attempts, so a line that stays away
// costs a try every few seconds at most, never a busy loop.
#ifndef RINGTRAK_DRIVERS_BACKOFF_H
#define RINGTRAK_DRIVERS_BACKOFF_H

#include <chrono>
#include <functional>

namespace bridge {

class Backoff {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    explicit Backoff(std::chrono::milliseconds max, Clock now = std::chrono::steady_clock::now);

    // The pause before the next attempt: doubles from 250 ms up to the maximum.
    [[nodiscard]] std::chrono::milliseconds next();
    // A connection is up. Only one that stays up for the longest pause starts
    // the pauses short again: a peer that accepts and drops at once is still
    // tried less and less often.
    void connected();

private:
    const std::chrono::milliseconds first;
    const std::chrono::milliseconds max;
    const Clock now;
    std::chrono::milliseconds current;
    std::chrono::steady_clock::time_point since{};
    bool up = false;
};

} // namespace bridge

#endif
