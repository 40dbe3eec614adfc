// Growing pauses between reconnection attempts, so a line that stays away
// costs a try every few seconds at most, never a busy loop.
#ifndef RINGTRAK_DRIVERS_BACKOFF_H
#define RINGTRAK_DRIVERS_BACKOFF_H

#include <chrono>

namespace bridge {

class Backoff {
public:
    explicit Backoff(std::chrono::milliseconds max);

    // The pause before the next attempt: doubles from 250 ms up to the maximum.
    [[nodiscard]] std::chrono::milliseconds next();
    // After a connection that worked, start short again.
    void reset();

private:
    const std::chrono::milliseconds first;
    const std::chrono::milliseconds max;
    std::chrono::milliseconds current;
};

} // namespace bridge

#endif
