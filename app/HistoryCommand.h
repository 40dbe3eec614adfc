#pragma once
// `ringtrak --history [--since DATE] [--until DATE] [--csv]`: the call
// history on standard output, without a window or a line, while another
// RingTrak may be running and writing to it.

#include "lib/base/OString.h"

class FilePlaces;
class OProfile;

// True when the arguments ask for the history rather than the monitor.
bool isHistoryCommand(int argc, char** argv);
// The exit code: 0 printed, 1 no history to read, 2 arguments not understood.
int runHistoryCommand(int argc, char** argv);

// The history file the settings name ([FILES] HISTORY), or ringtrak.db in
// the phone book's folder; a relative name is taken as the places take data
// files. profile may be closed.
OString historyFileName(OProfile& profile, const FilePlaces& places);
