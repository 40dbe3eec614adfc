#pragma once
// The values the whole class library shares, and the lookups of its
// numbered messages.
//
// libraryMessageFile is set once by the program at start-up, before other
// threads run, and only read afterwards. Both are constructed before any other
// static object of the program, so static constructors elsewhere (the global
// semaphore) may already report failures through them.
//
// Every lookup falls back on the built-in text of its message
// (BuiltInMessages.h) when the file cannot give it, missing or damaged: a
// box or a line never goes without words, and a report never fails for want
// of a file. Only a message that neither has throws what OMessage::load throws.

#include "lib/base/OString.h"
#include "platform/dos/OsTypes.h"

// The message file that holds every library text.
extern OString libraryMessageFile;

// The result of the latest lookup. One per thread: lookups that threads make
// at the same moment must not free each other's text. A caller takes the
// text before its next lookup.
extern thread_local OString libraryMessageText;

// Message id of libraryMessageFile, without inserts, in libraryMessageText.
OString& libraryMessage(ULONG id);

// Message id of libraryMessageFile with the system's text for rc (from
// "OSO001.MSG") as insert 1, in libraryMessageText.
OString& libraryMessageWithSystemText(ULONG id, APIRET rc);

// Message id of libraryMessageFile with up to two inserts, as a text of the
// caller's own: libraryMessageText is left alone.
OString fetchLibraryMessage(ULONG id, const char* insert1 = nullptr, const char* insert2 = nullptr);

// The system's text for rc with up to one insert, as a text of the caller's own.
OString fetchSystemMessage(APIRET rc, const char* insert1 = nullptr);

// The file that holds the system's texts, one message per return code.
constexpr const char* systemMessageFile = "OSO001.MSG";
