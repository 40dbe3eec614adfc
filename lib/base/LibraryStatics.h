#pragma once
// The values the whole class library shares, and the two lookups of its
// numbered messages.
//
// libraryMessageFile is set once by the program at start-up, before other
// threads run, and only read afterwards. Both are constructed before any other
// static object of the program, so static constructors elsewhere (the global
// semaphore) may already report failures through them.

#include "lib/base/OString.h"
#include "platform/dos/OsTypes.h"

// The message file that holds every library text.
extern OString libraryMessageFile;

// The result of the latest lookup. One per thread: lookups that threads make
// at the same moment must not free each other's text. A caller takes the
// text before its next lookup.
extern thread_local OString libraryMessageText;

// Message id of libraryMessageFile, without inserts. Throws what
// OMessage::load throws.
OString& libraryMessage(ULONG id);

// Message id of libraryMessageFile with the system's text for rc (from
// "OSO001.MSG") as insert 1.
OString& libraryMessageWithSystemText(ULONG id, APIRET rc);

// The file that holds the system's texts, one message per return code.
constexpr const char* systemMessageFile = "OSO001.MSG";
