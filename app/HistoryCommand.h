#pragma once
// `ringtrak --history [--since DATE] [--until DATE] [--search TEXT] [--csv]`:
// the call history on standard output, without a window or a line, while
// another RingTrak may be running and writing to it. --search finds the
// calls whose caller, number or alias holds the text, and those of the
// numbers the phone book now gives a name that holds it.

#include "lib/base/OString.h"

// True when the arguments ask for the history rather than the monitor.
bool isHistoryCommand(int argc, char** argv);
// The exit code: 0 printed, 1 no history to read or one that cannot be read
// to its end (the reason on standard error), 2 arguments not understood.
int runHistoryCommand(int argc, char** argv);
