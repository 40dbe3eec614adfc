#include "capi/SignalRoutine.h"

#include "platform/dos/Dos.h"

ONSem capiSignal(nullptr, ONSem::createMode, FALSE);

extern "C" void SIGNALROUTINE(void) {
    capiSignal.post();
    DosSleep(1);
}
