#pragma once
// Inside platform/dos only: the per-thread waiter that every blocking service
// sleeps on, so that "the awaited event happened" and "alerted" wake the same
// thread the same way.

#include "platform/dos/Dos.h"

#include <pthread.h>

// One per thread, owned by the thread's record, which outlives every list the
// waiter is registered in.
class DosWaiter {
public:
    DosWaiter();
    ~DosWaiter();
    DosWaiter(const DosWaiter&) = delete;
    DosWaiter& operator=(const DosWaiter&) = delete;

    // From any thread: the awaited condition may have changed. Takes only the
    // waiter's own lock, so callers may hold their object's lock.
    void kick();
    // From any thread: run the hook at the next chance.
    void alert();

    // On the owning thread only.
    void setHook(DosWaitHook hook) { hook_ = hook; }
    // Serves an alert kept from before; every wait starts with it, even one
    // that need not block.
    void serveAlerts() {
        while (takeAlert())
            hook_();
    }
    APIRET waitUntil(DosReadyTest ready, void* context, ULONG timeoutMs);

private:
    bool takeAlert();

    pthread_mutex_t mutex_;
    pthread_cond_t cond_;
    bool kicked_ = false;
    bool alerted_ = false;
    DosWaitHook hook_ = nullptr; // read and written by the owner only
};

// The calling thread's waiter; gives the thread a record when it has none.
DosWaiter& dosCurrentWaiter();
