/*
 * Doubles the pause with each next(), and starts short again only after a connection that lasted
 * at least max.
 */
#include "drivers/common/Backoff.h"

#include <algorithm>

namespace bridge {

Backoff::Backoff(std::chrono::milliseconds max, Clock clock)
    : first(std::min(std::chrono::milliseconds(250), max)), max(max), now(std::move(clock)),
      current(first) {}

std::chrono::milliseconds Backoff::next() {
    if (up && now() - since >= max)
        current = first;
    // Cleared so that one connection can restart the pauses only once.
    up = false;
    const auto pause = current;
    current = std::min(current * 2, max);
    return pause;
}

void Backoff::connected() {
    since = now();
    up = true;
}

} // namespace bridge
