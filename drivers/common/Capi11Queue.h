// The CAPI 1.1 message queue of one registered application.
//
// The bridge's own thread posts; any application thread fetches. The signal
// routine is called by post() after the lock is dropped, so a routine that
// fetches at once cannot deadlock, and only from the posting thread, so
// joining that thread is enough to guarantee no signal after release.
#ifndef RINGTRAK_DRIVERS_CAPI11_QUEUE_H
#define RINGTRAK_DRIVERS_CAPI11_QUEUE_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace bridge {

class Capi11Queue {
public:
    explicit Capi11Queue(size_t capacity);

    // Bridge thread. Queues the message, or remembers the loss when the queue is full.
    void post(std::vector<uint8_t> message);
    // Bridge thread. Messages went missing elsewhere (the line dropped): the next
    // fetch answers 0x1007 once, however often this is called before it.
    void postLost();

    // Any thread: 0 and the message; 0x1007 once after a loss; 0x1006 when empty.
    [[nodiscard]] uint16_t fetch(void** message);
    void setSignal(void (*routine)());

    // Bridge thread: whether `count` posts now would be kept (at most as
    // many as the queue holds are asked for). When not, the next fetch calls
    // the routine given to onRoom, from the fetching thread.
    [[nodiscard]] bool hasRoom(size_t count = 1);
    // Before the bridge thread starts.
    void onRoom(std::function<void()> routine);

private:
    void signal();

    const size_t capacity;
    std::mutex lock;
    std::deque<std::vector<uint8_t>> pending;
    // The last fetched message: it must stay put until the next fetch.
    std::vector<uint8_t> fetched;
    bool lost = false;
    std::atomic<void (*)()> routine{nullptr};
    std::atomic<bool> roomWanted{false};
    std::function<void()> roomRoutine;
};

} // namespace bridge

#endif
