#include "app/MainWindow.h"

#include "app/CapiQueueReader.h"
#include "capi/CapiIndication.h"
#include "capi/CapiLineState.h"
#include "capi/OCapi11.h"
#include "capi/SignalRoutine.h"
#include "platform/dos/Dos.h"

namespace {

// NCP drivers are polled; every other driver signals.
constexpr LONG MANUFACTURER_NCP = 4;

} // namespace

int MainWindow::monitor() {
    OCapi11* binding = capi.load();
    capiSignal.reset();
    // One fetch and what it brought; the driver's result.
    auto fetch = [this, binding] {
        void* message = nullptr;
        ULONG rc = binding->getMessage(&message);
        if (rc == CAPI_FETCHED) {
            dispatch(message);
        } else if (rc == CAPI_MESSAGE_LOST) {
            reportLoss();
        }
        return rc;
    };
    CapiQueueReader reader(fetch, stopFlag);

    if (binding->manufacturerType == MANUFACTURER_NCP) {
        reader.poll([] { DosSleep(POLL_INTERVAL_MS); });
        return 0;
    }

    binding->setSignal(SIGNALROUTINE);
    // Drain first, then wait: messages queued before the signal routine was
    // set are fetched at once, and a stop asked for before this thread began
    // does not cost a whole time-out. The reset comes before the drain, so a
    // message queued meanwhile is either fetched now or leaves a post.
    for (;;) {
        capiSignal.reset();
        reader.drain();
        if (stopFlag) {
            break;
        }
        capiSignal.wait(SIGNAL_TIMEOUT_MS);
    }
    capiSignal.reset();
    return 0;
}

void MainWindow::dispatch(const void* message) {
    if (!message) {
        return;
    }
    OCapi11* binding = capi.load();
    CapiIndication indication(message, binding->applId);
    noteCallMessage(message);
    switch (indication.kind) {
    case CapiIndication::INCOMING_CALL:
        reportCall(indication.number, indication.eazOctet, indication.numberWhole,
                   indication.typeOctet);
        break;
    case CapiIndication::ANSWER:
        // A refused response changes nothing for the program.
        binding->putMessage(indication.response);
        break;
    case CapiIndication::IGNORED:
        // Among what calls ignore: the driver's word about its line.
        showLineState(CapiLineState(message));
        break;
    }
}

void MainWindow::reportLoss() {
    std::lock_guard guard(lineLock);
    stampLine(line);
    line.append("<Message lost>");
    showCurrentLine();
}
