#pragma once
// How the monitor thread reads the CAPI queue, apart from the driver and the
// window: the drain of everything queued, and the polling loop of drivers
// that do not signal. The fetch is handed in, so the order of fetches and
// sleeps can be checked on its own.
//
// Threads: used by the monitor thread alone; stopFlag is written by others.

#include "platform/dos/OsTypes.h"

#include <atomic>
#include <functional>

class CapiQueueReader {
public:
    // One fetch and the handling of what it brought; the driver's result
    // (CAPI_FETCHED, CAPI_MESSAGE_LOST or any other code).
    using Fetch = std::function<ULONG()>;
    using Sleep = std::function<void()>;

    CapiQueueReader(Fetch fetch, const std::atomic<BOOL>& stopFlag)
        : fetch(std::move(fetch)), stopFlag(stopFlag) {}

    // Fetches until the queue is empty. A loss report does not end it, since
    // what was not lost still waits behind it; a second report in the same
    // drain does, so that a driver repeating it cannot keep the monitor here.
    void drain();
    // Sleeps, then drains, until stopFlag is found set after a cycle: a
    // polled driver delivers as much per poll as a signalling one per wake-up.
    void poll(const Sleep& sleep);

private:
    Fetch fetch;
    const std::atomic<BOOL>& stopFlag;
};
