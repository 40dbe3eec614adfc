#pragma once
// The texts of the program's message files (RINGTRAK.MSG and OSO001.MSG),
// built into the library from messages/, so that every box and line still
// has its words when a file is missing or damaged. Texts are as the message
// service delivers them without inserts: their %1 to %9 are still there.
// Read-only data: any thread.

#include "platform/dos/OsTypes.h"

// Message id of the library message file; null when it has none.
const char* builtInLibraryMessage(ULONG id);
// The system's text for return code rc; null when there is none.
const char* builtInSystemMessage(ULONG rc);
