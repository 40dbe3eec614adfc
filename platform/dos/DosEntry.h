#pragma once
// An entry point of a loaded module as a function pointer of the type its
// header declares, for a library loaded only when it is first needed.

#include "platform/dos/Dos.h"

// FALSE, and `into` as it was, when the module has no such entry.
template <typename Fn> BOOL DosBindEntry(HMODULE module, const char* name, Fn& into) {
    PFN found = nullptr;
    if (DosQueryProcAddr(module, 0, name, &found) != NO_ERROR || !found) {
        return FALSE;
    }
    into = reinterpret_cast<Fn>(found);
    return TRUE;
}
