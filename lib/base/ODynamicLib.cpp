/*
 * Wraps a module handle: the constructors obtain it, the queries pass it to the system, and the
 * destructor frees it. Lookups by name and by ordinal share procAddr and procType, which differ
 * for the caller in the message id used on failure. Failed queries go through fail, which combines
 * that library message with the system's text for the return code.
 */
#include "lib/base/ODynamicLib.h"

#include "lib/base/LibraryStatics.h"
#include "lib/base/OVioException.h"
#include "platform/dos/Dos.h"

namespace {

[[noreturn]] void fail(ULONG messageId, APIRET rc) {
    throw OVioException(libraryMessageWithSystemText(messageId, rc).getText(), LONG(rc));
}

PFN procAddr(HMODULE hmod, ULONG ordinal, const char* name, ULONG messageId) {
    PFN entry = nullptr;
    APIRET rc = DosQueryProcAddr(hmod, ordinal, name, &entry);
    // A null address with NO_ERROR also fails, and the exception then carries error code 0.
    if (rc != NO_ERROR || !entry)
        fail(messageId, rc);
    return entry;
}

ULONG procType(HMODULE hmod, ULONG ordinal, const char* name, ULONG messageId) {
    ULONG type = 0;
    APIRET rc = DosQueryProcType(hmod, ordinal, name, &type);
    if (rc != NO_ERROR)
        fail(messageId, rc);
    // Any type other than exactly PT_32BIT is reported as 16.
    return type == PT_32BIT ? 32 : 16;
}

} // namespace

ODynamicLib::ODynamicLib(const char* moduleName) : hmod(0) {
    if (!moduleName)
        throw OVioException("", LONG(ERROR_INVALID_NAME));
    char failName[100] = "";
    APIRET rc = DosLoadModule(failName, sizeof failName, moduleName, &hmod);
    if (rc != NO_ERROR || hmod == 0) {
        hmod = 0;
        // The loader may name another module that the requested one depends on; moduleName stands
        // in when it gives no name.
        throw OVioException(failName[0] ? failName : moduleName, LONG(rc));
    }
}

ODynamicLib::ODynamicLib(HMODULE handle) : hmod(handle) {}

ODynamicLib::~ODynamicLib() {
    if (hmod != 0)
        DosFreeModule(hmod);
}

PFN ODynamicLib::queryProcAddr(const char* name) const {
    // Ordinal 0 tells the system to look the entry point up by name.
    return procAddr(hmod, 0, name, 51);
}

PFN ODynamicLib::queryProcAddr(ULONG ordinal) const {
    return procAddr(hmod, ordinal, nullptr, 50);
}

ULONG ODynamicLib::queryProcType(const char* name) const {
    return procType(hmod, 0, name, 53);
}

ULONG ODynamicLib::queryProcType(ULONG ordinal) const {
    return procType(hmod, ordinal, nullptr, 52);
}

OString ODynamicLib::moduleName() const {
    OString name(259UL);
    APIRET rc = DosQueryModuleName(hmod, 260, name.getText());
    if (rc != NO_ERROR)
        fail(54, rc);
    // Builds a new string from the text up to its terminating zero, without the unused rest of the
    // buffer.
    return OString(name.getText());
}

ULONG ODynamicLib::appType() const {
    // The system asks for a file, not a handle, so a failure to get the path is thrown from here
    // as well.
    OString file = moduleName();
    ULONG flags = 0;
    APIRET rc = DosQueryAppType(file.getText(), &flags);
    if (rc != NO_ERROR)
        fail(55, rc);
    return flags;
}

PVOID ODynamicLib::getResource(ULONG typeId, ULONG nameId) const {
    PVOID data = nullptr;
    APIRET rc = DosGetResource(hmod, typeId, nameId, &data);
    if (rc != NO_ERROR)
        fail(56, rc);
    return data;
}

ULONG ODynamicLib::resourceSize(ULONG typeId, ULONG nameId) const {
    ULONG bytes = 0;
    APIRET rc = DosQueryResourceSize(hmod, typeId, nameId, &bytes);
    if (rc != NO_ERROR)
        fail(57, rc);
    return bytes;
}

void ODynamicLib::freeResource(PVOID resource) const {
    if (resource)
        DosFreeResource(resource);
}
