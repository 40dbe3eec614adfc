// Memory objects over mmap. A table of the objects lets DosSetMem and
// DosFreeMem refuse addresses that were never handed out and ranges that run
// past an object, instead of changing someone else's pages.
#include "platform/dos/Dos.h"

#include <cstdint>
#include <malloc.h>
#include <map>
#include <mutex>
#include <sys/mman.h>
#include <vector>

namespace {

struct MemoryObject {
    size_t bytes = 0;
    ULONG rights = 0;            // as given at allocation
    std::vector<bool> committed; // one per page
};

struct MemoryTable {
    std::mutex mutex;
    std::map<uintptr_t, MemoryObject> objects;
};

MemoryTable& table() {
    static MemoryTable* t = new MemoryTable;
    return *t;
}

constexpr ULONG rightsMask = PAG_READ | PAG_WRITE | PAG_EXECUTE;

int protectionOf(ULONG rights) {
    int prot = PROT_NONE;
    if (rights & (PAG_READ | PAG_WRITE | PAG_EXECUTE))
        prot |= PROT_READ;
    if (rights & PAG_WRITE)
        prot |= PROT_WRITE;
    if (rights & PAG_EXECUTE)
        prot |= PROT_EXEC;
    return prot;
}

size_t pagesFor(size_t bytes) {
    return (bytes + DOS_PAGE_SIZE - 1) / DOS_PAGE_SIZE;
}

} // namespace

APIRET DosAllocMem(PVOID* base, ULONG size, ULONG flags) {
    if (!base || size == 0)
        return ERROR_INVALID_PARAMETER;
    if (flags & ~(rightsMask | PAG_GUARD | PAG_COMMIT | OBJ_TILE))
        return ERROR_INVALID_PARAMETER;
    if (flags & PAG_GUARD)
        return ERROR_NOT_SUPPORTED;
    if (!(flags & rightsMask))
        return ERROR_INVALID_PARAMETER;
    const bool commit = flags & PAG_COMMIT;
    const size_t pages = pagesFor(size);
    const size_t bytes = pages * DOS_PAGE_SIZE;
    void* p = mmap(nullptr, bytes, commit ? protectionOf(flags) : PROT_NONE,
                   MAP_PRIVATE | MAP_ANONYMOUS | (commit ? 0 : MAP_NORESERVE), -1, 0);
    if (p == MAP_FAILED)
        return ERROR_NOT_ENOUGH_MEMORY;
    MemoryTable& t = table();
    std::lock_guard lock(t.mutex);
    MemoryObject& obj = t.objects[reinterpret_cast<uintptr_t>(p)];
    obj.bytes = bytes;
    obj.rights = flags & rightsMask;
    obj.committed.assign(pages, commit);
    *base = p;
    return NO_ERROR;
}

APIRET DosSetMem(PVOID base, ULONG size, ULONG flags) {
    if (!base || size == 0)
        return ERROR_INVALID_PARAMETER;
    if (flags & ~(rightsMask | PAG_COMMIT | PAG_DECOMMIT | PAG_DEFAULT | PAG_GUARD))
        return ERROR_INVALID_PARAMETER;
    if (flags & PAG_GUARD)
        return ERROR_NOT_SUPPORTED;
    const bool commit = flags & PAG_COMMIT;
    const bool decommit = flags & PAG_DECOMMIT;
    const bool useDefault = flags & PAG_DEFAULT;
    ULONG rights = flags & rightsMask;
    if (commit && decommit)
        return ERROR_INVALID_PARAMETER;
    if (useDefault && (!commit || rights))
        return ERROR_INVALID_PARAMETER;
    if (!decommit && !useDefault && !rights)
        return ERROR_INVALID_PARAMETER;

    const uintptr_t address = reinterpret_cast<uintptr_t>(base);
    MemoryTable& t = table();
    std::lock_guard lock(t.mutex);
    auto it = t.objects.upper_bound(address);
    if (it == t.objects.begin())
        return ERROR_INVALID_ADDRESS;
    --it;
    MemoryObject& obj = it->second;
    const uintptr_t start = it->first;
    if (address >= start + obj.bytes || size > start + obj.bytes - address)
        return ERROR_INVALID_ADDRESS;

    const size_t offset = address - start;
    if (useDefault)
        rights = obj.rights;
    if (decommit) {
        // Only pages wholly inside the range go: a page cut by either end
        // may still hold bytes the caller counts as committed.
        const size_t first = pagesFor(offset);
        const size_t last = (offset + size) / DOS_PAGE_SIZE;
        for (size_t i = first; i < last; ++i) {
            if (!obj.committed[i])
                continue;
            void* p = reinterpret_cast<void*>(start + i * DOS_PAGE_SIZE);
            // Private anonymous pages read as zero after MADV_DONTNEED.
            if (madvise(p, DOS_PAGE_SIZE, MADV_DONTNEED) != 0 ||
                mprotect(p, DOS_PAGE_SIZE, PROT_NONE) != 0)
                return ERROR_ACCESS_DENIED;
            obj.committed[i] = false;
        }
        return NO_ERROR;
    }
    const size_t first = offset / DOS_PAGE_SIZE;
    const size_t last = pagesFor(offset + size);
    if (!commit) {
        // New rights for pages that have none to change are a caller's
        // bookkeeping gone wrong: refuse before changing anything.
        for (size_t i = first; i < last; ++i)
            if (!obj.committed[i])
                return ERROR_ACCESS_DENIED;
    }
    for (size_t i = first; i < last; ++i) {
        // A commit leaves pages that are committed already as they are, so
        // steps that are not whole pages can share a page.
        if (commit && obj.committed[i])
            continue;
        void* p = reinterpret_cast<void*>(start + i * DOS_PAGE_SIZE);
        if (mprotect(p, DOS_PAGE_SIZE, protectionOf(rights)) != 0)
            return ERROR_NOT_ENOUGH_MEMORY;
        if (commit)
            obj.committed[i] = true;
    }
    return NO_ERROR;
}

APIRET DosFreeMem(PVOID base) {
    MemoryTable& t = table();
    std::lock_guard lock(t.mutex);
    auto it = t.objects.find(reinterpret_cast<uintptr_t>(base));
    if (!base || it == t.objects.end())
        return ERROR_INVALID_ADDRESS;
    munmap(base, it->second.bytes);
    t.objects.erase(it);
    return NO_ERROR;
}

void DosReleaseFreeMemory() {
    malloc_trim(0);
}
