#pragma once
// `ringtrak --history [--since DATE] [--until DATE] [--csv]`: the call
// history on standard output, without a window or a line, while another
// RingTrak may be running and writing to it.

#include "lib/base/OString.h"

// True when the arguments ask for the history rather than the monitor.
bool isHistoryCommand(int argc, char** argv);
// The exit code: 0 printed, 1 no history to read, 2 arguments not understood.
int runHistoryCommand(int argc, char** argv);
