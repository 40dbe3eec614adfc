#pragma once
// The monitor thread's work: the only reader of the CAPI queue. Fetches
// until stopFlag is set, hands each message to the desk and says losses;
// drivers that signal are waited for, NCP drivers are polled.

#include "platform/dos/OsTypes.h"

#include <atomic>

class CallDesk;
class OCapi11;

namespace CallMonitor {

constexpr ULONG POLL_INTERVAL_MS = 5;
constexpr ULONG SIGNAL_TIMEOUT_MS = 10000;

// Monitor thread; returns once stopFlag was found set (after a post of
// capiSignal, at the latest after SIGNAL_TIMEOUT_MS).
void run(OCapi11& binding, CallDesk& desk, const std::atomic<BOOL>& stopFlag);

} // namespace CallMonitor
