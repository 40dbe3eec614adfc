#include "app/MainWindow.h"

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
    // Everything queued. A loss report does not end it, since what was not
    // lost still waits behind it; a second report in the same drain does, so
    // that a driver repeating it cannot keep the monitor here.
    auto drain = [&fetch] {
        bool lossReported = false;
        for (;;) {
            ULONG rc = fetch();
            if (rc == CAPI_MESSAGE_LOST && !lossReported) {
                lossReported = true;
            } else if (rc != CAPI_FETCHED) {
                return;
            }
        }
    };

    if (binding->manufacturerType == MANUFACTURER_NCP) {
        do {
            DosSleep(POLL_INTERVAL_MS);
            fetch();
        } while (!stopFlag);
        return 0;
    }

    binding->setSignal(SIGNALROUTINE);
    // Drain first, then wait: messages queued before the signal routine was
    // set are fetched at once, and a stop asked for before this thread began
    // does not cost a whole time-out. The reset comes before the drain, so a
    // message queued meanwhile is either fetched now or leaves a post.
    for (;;) {
        capiSignal.reset();
        drain();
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
