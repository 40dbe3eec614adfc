#include "calls/CallMonitor.h"

#include "calls/CallDesk.h"
#include "calls/CapiQueueReader.h"
#include "capi/CapiMessage.h"
#include "capi/OCapi11.h"
#include "capi/SignalRoutine.h"
#include "platform/dos/Dos.h"

namespace {

// NCP drivers are polled; every other driver signals.
constexpr LONG MANUFACTURER_NCP = 4;

} // namespace

void CallMonitor::run(OCapi11& binding, CallDesk& desk, const std::atomic<BOOL>& stopFlag) {
    capiSignal.reset();
    // One fetch and what it brought; the driver's result.
    auto fetch = [&binding, &desk] {
        void* message = nullptr;
        ULONG rc = binding.getMessage(&message);
        if (rc == CAPI_FETCHED) {
            desk.handle(message);
        } else if (rc == CAPI_MESSAGE_LOST) {
            desk.messageLost();
        }
        return rc;
    };
    CapiQueueReader reader(fetch, stopFlag);

    if (binding.manufacturerType == MANUFACTURER_NCP) {
        reader.poll([&desk] {
            DosSleep(POLL_INTERVAL_MS);
            desk.expire();
        });
        return;
    }

    binding.setSignal(SIGNALROUTINE);
    // Drain first, then wait: messages queued before the signal routine was
    // set are fetched at once, and a stop asked for before this thread began
    // does not cost a whole time-out. The reset comes before the drain, so a
    // message queued meanwhile is either fetched now or leaves a post.
    for (;;) {
        capiSignal.reset();
        reader.drain();
        desk.expire();
        if (stopFlag) {
            break;
        }
        capiSignal.wait(SIGNAL_TIMEOUT_MS);
    }
    capiSignal.reset();
}
