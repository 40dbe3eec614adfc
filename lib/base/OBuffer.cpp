/*
 * Reserves a block of virtual memory and commits or gives back its pages from a running byte
 * count. commit and decommit both turn the count before and after the step into page boundaries
 * and pass the difference to the system. The count moves after the system call has succeeded, so
 * it stays in step with the pages.
 */
#include "lib/base/OBuffer.h"

#include "lib/base/LibraryStatics.h"
#include "lib/base/OVioException.h"
#include "platform/dos/Dos.h"

#include <iostream>

namespace {

constexpr ULONG tiledLimit = 65536;

// Bytes covered by the whole pages that hold the first n bytes.
ULONG pagesFor(ULONG n) {
    // Computed in 64 bits, so that adding PAGESIZE - 1 cannot wrap. 4096 stays 4096 and 4097
    // becomes 8192.
    return ULONG((uint64_t(n) + OBuffer::PAGESIZE - 1) / OBuffer::PAGESIZE * OBuffer::PAGESIZE);
}

} // namespace

OBuffer::OBuffer(ULONG size, ULONG allocationFlags) : base(nullptr), size(size), committed(0) {
    if ((allocationFlags & OBJ_TILE) && size > tiledLimit)
        throw OVioException(libraryMessage(20).getText());
    if (size < PAGESIZE)
        throw OVioException(libraryMessage(21).getText());
    APIRET rc = DosAllocMem(&base, size, allocationFlags);
    if (rc != NO_ERROR) {
        base = nullptr;
        // The library's text becomes insert 1 of the system's message for rc.
        OString what(libraryMessage(22));
        throw OVioException(fetchSystemMessage(rc, what.getText()).getText(), LONG(rc));
    }
    if (allocationFlags & PAG_COMMIT)
        committed = size;
}

OBuffer::~OBuffer() {
    try {
        release();
    } catch (const OException& e) {
        std::cerr << "OBuffer: " << e.text << " (" << e.errorCode << ")" << std::endl;
    }
}

void OBuffer::checkRequest(ULONG bytes) const {
    // The base is null after release; severity 2 marks the object as unusable.
    if (!base)
        throw OVioException("OBuffer, invalid object.", 0, 2);
    if (bytes < PAGESIZE)
        throw OVioException("At least OBuffer::PAGESIZE must be requested.");
}

void OBuffer::commit(ULONG bytes) {
    checkRequest(bytes);
    // The 64-bit sum also ensures that committed + bytes below cannot wrap.
    if (uint64_t(committed) + bytes > size)
        throw OVioException("OBuffer is smaller than requested commit.");
    // With 5000 bytes committed, two pages are in use; 4096 more make 9096, so the step covers
    // 8192 to 12288.
    ULONG from = pagesFor(committed);
    ULONG to = pagesFor(committed + bytes);
    if (to > from) {
        APIRET rc = DosSetMem(static_cast<char*>(base) + from, to - from, PAG_COMMIT | PAG_DEFAULT);
        if (rc != NO_ERROR)
            throw OVioException("DosSetMem failed.", LONG(rc));
    }
    committed += bytes;
}

void OBuffer::decommit(ULONG bytes) {
    checkRequest(bytes);
    if (committed < bytes)
        throw OVioException("OBuffer is smaller than requested decommit.");
    ULONG from = pagesFor(committed - bytes);
    ULONG to = pagesFor(committed);
    if (to > from) {
        APIRET rc = DosSetMem(static_cast<char*>(base) + from, to - from, PAG_DECOMMIT);
        if (rc != NO_ERROR)
            throw OVioException("DosSetMem failed.", LONG(rc));
    }
    committed -= bytes;
}

void OBuffer::release() {
    if (!base)
        return;
    PVOID memory = base;
    // Cleared before the system call, so that the destructor does not try again after a failed
    // release.
    base = nullptr;
    committed = 0;
    APIRET rc = DosFreeMem(memory);
    if (rc != NO_ERROR)
        throw OVioException("DosFreeMem failed.", LONG(rc));
}
