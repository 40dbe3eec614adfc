#include "drivers/common/Backoff.h"

#include <algorithm>

namespace bridge {

Backoff::Backoff(std::chrono::milliseconds max)
    : first(std::min(std::chrono::milliseconds(250), max)), max(max), current(first) {}

std::chrono::milliseconds Backoff::next() {
    const auto pause = current;
    current = std::min(current * 2, max);
    return pause;
}

void Backoff::reset() {
    current = first;
}

} // namespace bridge
