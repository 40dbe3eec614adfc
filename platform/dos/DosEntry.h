#pragma once
// An entry point of a loaded module as a function pointer of the type its
// header declares, for a library loaded only when it is first needed.

#include "platform/dos/Dos.h"

#include <string>

// FALSE, and `into` as it was, when the module has no such entry.
template <typename Fn> BOOL DosBindEntry(HMODULE module, const char* name, Fn& into) {
    PFN found = nullptr;
    if (DosQueryProcAddr(module, 0, name, &found) != NO_ERROR || !found) {
        return FALSE;
    }
    into = reinterpret_cast<Fn>(found);
    return TRUE;
}

// Loads the library at path, which stays loaded, and binds its entries with
// bind(module), FALSE when one is missing. Empty when all is done, else why
// not, naming the library as what ("the HTTP library").
template <typename Bind> std::string dosLoadLibrary(const char* path, const char* what, Bind bind) {
    HMODULE module = 0;
    char failed[260] = "";
    if (DosLoadModule(failed, sizeof failed, path, &module) != NO_ERROR) {
        return std::string(what) + " " + path + " cannot be loaded";
    }
    if (!bind(module)) {
        DosFreeModule(module);
        return std::string(what) + " " + path + " lacks a function RingTrak uses";
    }
    return {};
}
