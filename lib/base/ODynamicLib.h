#pragma once
// One loaded dynamic link module: loaded by name (or adopted as a handle),
// entry points and resources looked up in it, freed when the object goes.
// Every failed system call becomes an OVioException (severity 1, the return
// code as error code). Nothing changes after construction, so the queries may
// be called from any thread.

#include "lib/base/OString.h"
#include "lib/base/PXTObject.h"
#include "platform/dos/OsTypes.h"

class ODynamicLib : public virtual PXTObject {
public:
    // Searched as the system searches modules ("CAPI" finds CAPI.so on
    // LIBPATH). The exception's text is the name of what could not be loaded.
    explicit ODynamicLib(const char* moduleName);
    // Adopts a loaded module; the object frees it when destroyed.
    explicit ODynamicLib(HMODULE handle);
    ODynamicLib(const ODynamicLib&) = delete;
    ODynamicLib& operator=(const ODynamicLib&) = delete;
    ~ODynamicLib() override;

    const char* className() const override { return "ODynamicLib"; }

    // Never null: a name that resolves to a null address throws too (error
    // code 0).
    PFN queryProcAddr(const char* name) const;
    PFN queryProcAddr(ULONG ordinal) const;
    // 16 or 32: the kind of code at the entry point.
    ULONG queryProcType(const char* name) const;
    ULONG queryProcType(ULONG ordinal) const;
    // The module's full path.
    OString moduleName() const;
    // The application type flags of the module's file (FAPPTYP_...).
    ULONG appType() const;
    // The data stays valid until freeResource.
    PVOID getResource(ULONG typeId, ULONG nameId) const;
    ULONG resourceSize(ULONG typeId, ULONG nameId) const;
    // A null pointer is ignored.
    void freeResource(PVOID resource) const;

protected:
    HMODULE hmod;
};
