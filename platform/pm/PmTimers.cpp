// The layer's clock and the timers that post WM_TIMER by it. The clock is
// the steady clock, moved on by what a test asked (PmSeamAdvanceClock).

#include "platform/pm/PmInternal.h"
#include "platform/pm/PmTestSeam.h"

#include <algorithm>
#include <atomic>
#include <chrono>

namespace pm {

namespace {
// What PmSeamAdvanceClock moved the layer's clock on by.
std::atomic<long long> clockAhead{0};
} // namespace

long long nowMs() {
    using namespace std::chrono;
    // The offset is atomic, so the clock can be read with or without the core mutex held.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count() +
           clockAhead.load(std::memory_order_relaxed);
}

void advanceClock(ULONG ms) {
    // The clock moves before any thread is woken, so a woken thread that reads it again already
    // sees the later time.
    clockAhead.fetch_add(ms, std::memory_order_relaxed);
    // Every thread that waits for a timer looks at the clock again.
    Core& core = Core::get();
    std::lock_guard lock(core.mutex);
    for (auto& [tid, q] : core.threads)
        if (q && !q->isGui)
            DosWakeThread(q->tid);
    rearmGuiTimers();
}

} // namespace pm

using namespace pm;

// A window's timer goes on the queue recorded for that window, which need not be the caller's;
// without a window it goes on the calling thread's own queue. Starting an id that already runs for
// the same window restarts that timer with the new interval instead of adding a second. Returns 0
// on failure.
ULONG WinStartTimer(HAB, HWND hwnd, ULONG idTimer, ULONG dtTimeout) {
    ThreadQueue* q = nullptr;
    if (hwnd) {
        WindowPtr rec = lookup(hwnd);
        if (!rec)
            return 0;
        q = rec->queue;
    } else {
        q = &self();
    }
    if (!q)
        return 0;
    ULONG id = idTimer;
    {
        std::lock_guard lock(Core::get().mutex);
        if (!hwnd && !id) {
            id = 0x8000;
            // Takes the lowest id from 0x8000 up that no windowless timer of this queue uses: with
            // 0x8000 and 0x8001 running, the result is 0x8002. The break leaves before ++id, so
            // the free id is kept.
            for (bool used = true; used; ++id) {
                used = false;
                for (auto& t : q->timers)
                    used = used || (t.hwnd == 0 && t.id == id);
                if (!used)
                    break;
            }
        }
        Timer* timer = nullptr;
        for (auto& t : q->timers)
            if (t.hwnd == hwnd && t.id == id)
                timer = &t;
        if (!timer) {
            q->timers.push_back(Timer{});
            timer = &q->timers.back();
        }
        timer->hwnd = hwnd;
        timer->id = id;
        timer->interval = dtTimeout;
        // A timeout of 0 falls due one millisecond ahead: at clock 5000 it gives 5001, while 250
        // gives 5250.
        timer->due = nowMs() + (dtTimeout ? dtTimeout : 1);
    }
    if (q->isGui)
        rearmGuiTimers();
    else
        DosWakeThread(q->tid);
    // 0 means failure, so a window's timer with id 0 reports 1, though it is stored under 0 and
    // stopped with 0.
    return id ? id : 1;
}

BOOL WinStopTimer(HAB, HWND hwnd, ULONG idTimer) {
    ThreadQueue* q = nullptr;
    if (hwnd) {
        WindowPtr rec = lookupQuiet(hwnd);
        if (!rec) {
            setError(PMERR_INVALID_HWND);
            return FALSE;
        }
        q = rec->queue;
    } else {
        q = &self();
    }
    if (!q)
        return FALSE;
    bool found = false;
    {
        // Timer and queued messages go under one lock. The result tells only whether a timer was
        // removed; a withdrawn message does not count.
        std::lock_guard lock(Core::get().mutex);
        for (auto it = q->timers.begin(); it != q->timers.end();) {
            if (it->hwnd == hwnd && it->id == idTimer) {
                it = q->timers.erase(it);
                found = true;
            } else {
                ++it;
            }
        }
        // A message already queued for the stopped timer is withdrawn.
        for (auto it = q->posted.begin(); it != q->posted.end();) {
            if (it->msg == WM_TIMER && it->hwnd == hwnd && SHORT1FROMMP(it->mp1) == idTimer)
                it = q->posted.erase(it);
            else
                ++it;
        }
    }
    if (q->isGui)
        rearmGuiTimers();
    return found ? TRUE : FALSE;
}

namespace pm {
// Searches the queues of all threads, and drops every message posted to the window, not just
// WM_TIMER; WM_QUIT stays, since it ends a message loop. An hwnd of 0 would match the windowless
// timers too.
void stopTimersOf(HWND hwnd) {
    Core& core = Core::get();
    std::lock_guard lock(core.mutex);
    for (auto& [tid, q] : core.threads) {
        auto& timers = q->timers;
        timers.erase(std::remove_if(timers.begin(), timers.end(),
                                    [hwnd](const Timer& t) { return t.hwnd == hwnd; }),
                     timers.end());
        auto& posted = q->posted;
        posted.erase(
            std::remove_if(posted.begin(), posted.end(),
                           [hwnd](const QMSG& m) { return m.hwnd == hwnd && m.msg != WM_QUIT; }),
            posted.end());
    }
}
} // namespace pm

void PmSeamAdvanceClock(ULONG ms) {
    advanceClock(ms);
}

long long PmSeamTimerDue(HWND hwnd, ULONG idTimer) {
    WindowPtr rec = lookupQuiet(hwnd);
    if (!rec || !rec->queue)
        return -1;
    std::lock_guard lock(Core::get().mutex);
    for (const Timer& t : rec->queue->timers)
        if (t.hwnd == hwnd && t.id == idTimer)
            return t.due;
    return -1;
}
