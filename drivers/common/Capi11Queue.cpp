#include "drivers/common/Capi11Queue.h"

#include "drivers/common/Capi11Messages.h"

#include <algorithm>

namespace bridge {

Capi11Queue::Capi11Queue(size_t capacity) : capacity(capacity == 0 ? 1 : capacity) {}

void Capi11Queue::post(std::vector<uint8_t> message) {
    {
        std::lock_guard guard(lock);
        if (pending.size() >= capacity)
            lost = true;
        else
            pending.push_back(std::move(message));
    }
    signal();
}

void Capi11Queue::postLost() {
    bool first;
    {
        std::lock_guard guard(lock);
        first = !lost;
        lost = true;
    }
    // A loss still waiting to be fetched has been signalled already.
    if (first)
        signal();
}

uint16_t Capi11Queue::fetch(void** message) {
    {
        std::lock_guard guard(lock);
        if (lost) {
            lost = false;
            return capi11::MessagesLost;
        }
        if (pending.empty())
            return capi11::QueueEmpty;
        fetched = std::move(pending.front());
        pending.pop_front();
        *message = fetched.data();
    }
    // Outside the lock: the routine may wake a thread that posts at once.
    if (roomWanted.load(std::memory_order_relaxed) && roomWanted.exchange(false) && roomRoutine)
        roomRoutine();
    return 0;
}

bool Capi11Queue::hasRoom(size_t count) {
    std::lock_guard guard(lock);
    if (pending.size() + std::min(std::max<size_t>(count, 1), capacity) <= capacity)
        return true;
    roomWanted = true;
    return false;
}

void Capi11Queue::onRoom(std::function<void()> r) {
    roomRoutine = std::move(r);
}

void Capi11Queue::setSignal(void (*r)()) {
    routine.store(r);
}

void Capi11Queue::signal() {
    if (auto r = routine.load())
        r();
}

} // namespace bridge
