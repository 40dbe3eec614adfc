#include "capi/SignalRoutine.h"

#include "platform/dos/Dos.h"

ONSem capiSignal(nullptr, ONSem::createMode, FALSE);

extern "C" void SIGNALROUTINE(void) {
    capiSignal.post();
    // Gives up the rest of the time slice to a monitor that runs on this
    // processor, and only that: a sleep of a millisecond would hold a driver
    // that signals every message to a thousand messages a second.
    DosSleep(0);
}
