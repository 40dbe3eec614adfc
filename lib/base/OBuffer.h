#pragma once
// One memory object from the system's virtual memory service, reserved in one
// piece and committed at once or later in steps from its start. The CAPI
// message buffer is one: 64 KB, committed at once, tiled.
//
// The object counts the bytes its callers ask for; the system works in whole
// pages. The committed pages are always the first committed / PAGESIZE pages,
// rounded up, so a step that ends inside a page commits that whole page and
// the next step starts after it.
//
// Not locked: one owner commits and releases; any thread may use the memory.

#include "lib/base/PXTObject.h"
#include "platform/dos/OsTypes.h"

class OBuffer : public PXTObject {
public:
    // The smallest amount the constructor, commit and decommit accept.
    static constexpr ULONG PAGESIZE = 4096;

    // allocationFlags go to the system unchanged (PAG_READ, PAG_WRITE,
    // PAG_COMMIT, OBJ_TILE ...). Checks come first, so a constructor that
    // throws leaves nothing allocated.
    OBuffer(ULONG size, ULONG allocationFlags);
    OBuffer(const OBuffer&) = delete;
    OBuffer& operator=(const OBuffer&) = delete;
    // Releases the memory. A failing release cannot throw out of here: it is
    // reported on standard error instead.
    ~OBuffer() override;

    const char* className() const override { return "OBuffer"; }

    // The next bytes after the committed part get the rights given at
    // allocation. Throws OVioException; a failed call changes nothing.
    void commit(ULONG bytes);
    // The last bytes committed are given back; their contents are lost.
    void decommit(ULONG bytes);
    // Returns the memory to the system; a second call does nothing.
    void release();

    PVOID getBase() const { return base; }
    ULONG getSize() const { return size; }
    ULONG getCommitted() const { return committed; }

protected:
    PVOID base;
    ULONG size;
    ULONG committed;

private:
    void checkRequest(ULONG bytes) const;
};
