#pragma once
// The resources of the program file: the pop-up menu, the dialog templates,
// the icon and the help tables. They are static data; the main routine
// registers them once, before it builds any window, and they stay registered
// for the life of the process. Registering again is harmless (each entry is
// replaced by itself), so tests may call it in every fixture.

#include "platform/dos/OsTypes.h"

// The first failing registration's code, or NO_ERROR.
[[nodiscard]] APIRET registerProgramResources();
