#pragma once
// The routine the driver calls when it queues messages for the program, and
// the semaphore it posts to wake the monitor thread.
//
// A program that links capi exports SIGNALROUTINE from its executable: set
// ENABLE_EXPORTS on its target.

#include "lib/base/ONSem.h"

// Anonymous, created reset before the main routine runs; posted from the
// driver's thread, waited on and reset by the monitor alone.
extern ONSem capiSignal;

// Posts capiSignal and yields the processor (DosSleep(0)), so that a monitor
// waiting on the same processor can run; nothing else, and it never waits.
// Safe from any thread, at any time.
extern "C" __attribute__((visibility("default"))) void SIGNALROUTINE(void);
