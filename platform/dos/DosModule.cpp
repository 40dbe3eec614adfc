// Modules over dlopen, and the resource registry that stands in for the
// resources a module file would carry.
#include "platform/dos/Dos.h"
#include "platform/dos/DosErrno.h"
#include "platform/dos/DosProgram.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>

namespace {

// Keeps a table of loaded shared objects under numeric handles and, behind the same mutex, a
// registry of resource pointers keyed by handle, type and id. DosLoadModule finds the file, opens
// it and either enters a new handle or counts up the existing one; symbol, name and resource calls
// then start from that handle, and DosFreeModule takes the count down again. The last free also
// drops the resources registered under the handle. The program itself needs no loading and has a
// fixed handle. DosQueryAppType stands apart: it reads a file's ELF headers and touches no table.
struct Module {
    void* dl = nullptr;
    std::string path;
    ULONG loads = 0;
};

struct Resource {
    const void* data = nullptr;
    ULONG size = 0;
};

using ResourceKey = std::tuple<HMODULE, ULONG, ULONG>;

// One lock for modules and resources: a resource lookup must not race with
// the freeing of its module.
struct ModuleTable {
    std::mutex mutex;
    std::unordered_map<HMODULE, Module> modules;
    // The reverse of modules. dlopen returns the same pointer for an object that is already open,
    // and this map leads from it to the handle given the first time, so both maps must change
    // together.
    std::unordered_map<void*, HMODULE> byDl;
    HMODULE next = DOS_HMODULE_PROGRAM + 1;
    void* programDl = nullptr;
    std::map<ResourceKey, Resource> resources;
    // A multiset, since one pointer can be out several times: two gets need two frees.
    std::multiset<const void*> handedOut; // pointers given by DosGetResource
};

// Allocated once and never destroyed, so calls made from static destructors at exit still find a
// live table.
ModuleTable& table() {
    static ModuleTable* t = new ModuleTable;
    return *t;
}

bool isProgram(HMODULE hmod) {
    return hmod == 0 || hmod == DOS_HMODULE_PROGRAM;
}

// Called with the table locked. Null for an unknown handle.
void* dlFor(ModuleTable& t, HMODULE hmod) {
    if (isProgram(hmod)) {
        if (!t.programDl)
            t.programDl = dlopen(nullptr, RTLD_NOW);
        return t.programDl;
    }
    auto it = t.modules.find(hmod);
    return it == t.modules.end() ? nullptr : it->second.dl;
}

// Copies as much of the name as fits and always terminates it: with cbFailName 8, "longmodule"
// becomes "longmod". A null name gives an empty string.
void fillFailName(PSZ failName, ULONG cbFailName, PCSZ moduleName) {
    if (!failName || cbFailName == 0)
        return;
    size_t n = moduleName ? std::strlen(moduleName) : 0;
    if (n > cbFailName - 1)
        n = cbFailName - 1;
    if (n)
        std::memcpy(failName, moduleName, n);
    failName[n] = '\0';
}

bool endsWith(const std::string& s, const char* tail) {
    size_t n = std::strlen(tail);
    // The size test comes first because s.size() - n would wrap for a string shorter than the
    // tail.
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// The file DosLoadModule would load, or empty when there is none.
std::string locate(const std::string& name) {
    // A name with a slash is taken as a path as it stands: no suffix is added and no directory is
    // searched. A bare "foo" becomes "foo.so" and is tried in the LIBPATH entries first, then
    // beside the program, then in its lib folder.
    if (name.find('/') != std::string::npos)
        return dosIsFile(name) ? name : std::string();
    const std::string file = endsWith(name, ".so") ? name : name + ".so";
    std::vector<std::string> dirs = dosPathList("LIBPATH");
    if (!dosProgramDirectory().empty()) {
        dirs.push_back(dosProgramDirectory());
        dirs.push_back(dosInstalledDirectory("lib"));
    }
    for (const std::string& dir : dirs) {
        std::string candidate = dir + "/" + file;
        if (dosIsFile(candidate))
            return candidate;
    }
    return {};
}

APIRET lookUp(HMODULE hmod, PCSZ name, void** sym) {
    ModuleTable& t = table();
    // Held through dlsym, so DosFreeModule cannot close the object in the middle of the lookup.
    std::lock_guard lock(t.mutex);
    void* dl = dlFor(t, hmod);
    if (!dl)
        return ERROR_INVALID_HANDLE;
    if (!name)
        return ERROR_INVALID_ORDINAL; // shared objects export by name only
    // Clears any earlier error; otherwise a symbol whose value is null could be reported as
    // missing because of an old message.
    dlerror();
    *sym = dlsym(dl, name);
    // A symbol whose value is null is found all the same; dlerror tells.
    if (!*sym && dlerror())
        return ERROR_PROC_NOT_FOUND;
    return NO_ERROR;
}

} // namespace

APIRET DosLoadModule(PSZ failName, ULONG cbFailName, PCSZ moduleName, HMODULE* phmod) {
    if (!phmod)
        return ERROR_INVALID_PARAMETER;
    if (!moduleName || !*moduleName) {
        fillFailName(failName, cbFailName, moduleName);
        return ERROR_INVALID_NAME;
    }
    std::string path = locate(moduleName);
    if (path.empty()) {
        fillFailName(failName, cbFailName, moduleName);
        return ERROR_MOD_NOT_FOUND;
    }
    char resolved[PATH_MAX];
    // Resolves links so that the stored path names the real file. If that fails, the path stays as
    // it was found.
    if (realpath(path.c_str(), resolved))
        path = resolved;

    ModuleTable& t = table();
    std::lock_guard lock(t.mutex);
    // RTLD_NOW makes unresolved functions fail here instead of at their first call; RTLD_LOCAL
    // keeps the module's symbols out of the lookups of objects loaded later.
    void* dl = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!dl) {
        fillFailName(failName, cbFailName, moduleName);
        return ERROR_BAD_EXE_FORMAT;
    }
    auto known = t.byDl.find(dl);
    if (known != t.byDl.end()) {
        // dlopen has counted this open too, so each successful load is matched by one dlclose in
        // DosFreeModule. Two loads give one handle with loads at 2, and the handle stays valid
        // after the first free.
        ++t.modules[known->second].loads;
        *phmod = known->second;
        return NO_ERROR;
    }
    HMODULE hmod = t.next++;
    t.modules[hmod] = Module{dl, path, 1};
    t.byDl[dl] = hmod;
    *phmod = hmod;
    return NO_ERROR;
}

APIRET DosFreeModule(HMODULE hmod) {
    ModuleTable& t = table();
    std::lock_guard lock(t.mutex);
    auto it = t.modules.find(hmod);
    if (it == t.modules.end())
        return ERROR_INVALID_HANDLE;
    // Copied out first, because erasing the entry below invalidates the iterator while dlclose
    // still needs the pointer.
    void* dl = it->second.dl;
    if (--it->second.loads == 0) {
        t.byDl.erase(dl);
        t.modules.erase(it);
        // erase returns the following element, which keeps the loop valid while entries disappear
        // under it.
        for (auto r = t.resources.begin(); r != t.resources.end();)
            r = std::get<0>(r->first) == hmod ? t.resources.erase(r) : std::next(r);
    }
    dlclose(dl);
    return NO_ERROR;
}

// The ordinal is ignored, and a null name yields ERROR_INVALID_ORDINAL from lookUp. On failure
// *ppfn is left untouched.
APIRET DosQueryProcAddr(HMODULE hmod, ULONG /*ordinal*/, PCSZ name, PFN* ppfn) {
    if (!ppfn)
        return ERROR_INVALID_PARAMETER;
    void* sym = nullptr;
    APIRET rc = lookUp(hmod, name, &sym);
    if (rc == NO_ERROR)
        *ppfn = reinterpret_cast<PFN>(sym);
    return rc;
}

APIRET DosQueryProcType(HMODULE hmod, ULONG /*ordinal*/, PCSZ name, ULONG* type) {
    if (!type)
        return ERROR_INVALID_PARAMETER;
    void* sym = nullptr;
    APIRET rc = lookUp(hmod, name, &sym);
    // Any symbol that is found gets this type; the lookup serves only to tell whether it exists.
    if (rc == NO_ERROR)
        *type = PT_32BIT;
    return rc;
}

APIRET DosQueryModuleName(HMODULE hmod, ULONG cbName, PSZ name) {
    if (!name)
        return ERROR_INVALID_PARAMETER;
    std::string path;
    // Only this value selects the program here; 0 is looked up in the table like any other handle.
    if (hmod == DOS_HMODULE_PROGRAM) {
        path = dosProgramPath();
        if (path.empty())
            return ERROR_GEN_FAILURE;
    } else {
        ModuleTable& t = table();
        std::lock_guard lock(t.mutex);
        auto it = t.modules.find(hmod);
        if (it == t.modules.end())
            return ERROR_INVALID_HANDLE;
        path = it->second.path;
    }
    // The terminator counts: a path of 20 characters needs cbName of at least 21. Nothing is
    // written when it does not fit.
    if (path.size() + 1 > cbName)
        return ERROR_BAD_LENGTH;
    std::memcpy(name, path.c_str(), path.size() + 1);
    return NO_ERROR;
}

namespace {

// Reads an n-byte unsigned field of the ELF file in its own byte order.
uint64_t field(const unsigned char* p, int n, bool bigEndian) {
    // Byte i of the value, counted from the lowest, comes from the front or the back of the field:
    // 03 00 in little-endian and 00 03 in big-endian order both give 3.
    uint64_t v = 0;
    for (int i = 0; i < n; ++i)
        v |= uint64_t(p[bigEndian ? n - 1 - i : i]) << (8 * i);
    return v;
}

} // namespace

APIRET DosQueryAppType(PCSZ file, ULONG* flags) {
    if (!file || !flags)
        return ERROR_INVALID_PARAMETER;
    FILE* f = std::fopen(file, "rb");
    if (!f)
        return dosErrorFromErrno(errno);
    // Closes the file on every return below.
    struct Closer {
        FILE* f;
        ~Closer() { std::fclose(f); }
    } closer{f};

    unsigned char h[64] = {};
    size_t got = std::fread(h, 1, sizeof h, f);
    // The literal is split because \x would otherwise swallow the E as another hex digit.
    if (got < 4 || std::memcmp(h,
                               "\x7f"
                               "ELF",
                               4) != 0)
        return ERROR_INVALID_EXE_SIGNATURE;
    const bool is64 = h[4] == 2;
    const bool big = h[5] == 2;
    // Byte 4 gives the word size and byte 5 the byte order. A 64-bit header takes 64 bytes and a
    // 32-bit one 52, so the fields read below all lie within what was read.
    if ((h[4] != 1 && h[4] != 2) || (h[5] != 1 && h[5] != 2) || got < (is64 ? 64u : 52u))
        return ERROR_BAD_EXE_FORMAT;
    const uint64_t type = field(h + 16, 2, big);
    if (type == 2) { // ET_EXEC
        *flags = FAPPTYP_WINDOWAPI | FAPPTYP_32BIT;
        return NO_ERROR;
    }
    if (type != 3) // only ET_DYN is left that a loader runs
        return ERROR_BAD_EXE_FORMAT;

    // A position-independent executable is ET_DYN too: it names an
    // interpreter, a library does not.
    const uint64_t phoff = is64 ? field(h + 32, 8, big) : field(h + 28, 4, big);
    const uint64_t phentsize = field(h + (is64 ? 54 : 42), 2, big);
    const uint64_t phnum = field(h + (is64 ? 56 : 44), 2, big);
    // An entry smaller than the standard program header is refused, but a file with no entries
    // passes and counts as a library.
    if (phentsize < (is64 ? 56u : 32u) && phnum > 0)
        return ERROR_BAD_EXE_FORMAT;
    bool interpreter = false;
    for (uint64_t i = 0; i < phnum && !interpreter; ++i) {
        unsigned char ph[4];
        // Checked before the sum is cast to long for fseek. With phoff 64 and entries of 56 bytes,
        // entry 2 is read at 176. The type is the first four bytes of an entry in both word sizes.
        if (phoff > LONG_MAX - i * phentsize ||
            std::fseek(f, static_cast<long>(phoff + i * phentsize), SEEK_SET) != 0 ||
            std::fread(ph, 1, sizeof ph, f) != sizeof ph)
            return ERROR_BAD_EXE_FORMAT;
        interpreter = field(ph, 4, big) == 3; // PT_INTERP
    }
    *flags = (interpreter ? FAPPTYP_WINDOWAPI : FAPPTYP_DLL) | FAPPTYP_32BIT;
    return NO_ERROR;
}

APIRET DosRegisterResource(HMODULE hmod, ULONG type, ULONG id, const void* data, ULONG size) {
    if (!data)
        return ERROR_INVALID_PARAMETER;
    ModuleTable& t = table();
    std::lock_guard lock(t.mutex);
    // Both spellings of the program's handle are stored under one key, and findResource does the
    // same, so either one finds the entry.
    if (isProgram(hmod))
        hmod = DOS_HMODULE_PROGRAM;
    else if (!t.modules.count(hmod))
        return ERROR_INVALID_HANDLE;
    // Only the pointer is kept, so the data must outlive the registration. Registering the same
    // key again replaces the entry.
    t.resources[{hmod, type, id}] = Resource{data, size};
    return NO_ERROR;
}

namespace {

// Called with the table locked.
APIRET findResource(ModuleTable& t, HMODULE hmod, ULONG type, ULONG id, const Resource** r) {
    // The result points into the map, so callers must finish with it before they release the lock.
    if (isProgram(hmod))
        hmod = DOS_HMODULE_PROGRAM;
    else if (!t.modules.count(hmod))
        return ERROR_INVALID_HANDLE;
    auto it = t.resources.find({hmod, type, id});
    if (it == t.resources.end())
        return ERROR_RESOURCE_NOT_FOUND;
    *r = &it->second;
    return NO_ERROR;
}

} // namespace

APIRET DosGetResource(HMODULE hmod, ULONG type, ULONG id, PVOID* ppb) {
    if (!ppb)
        return ERROR_INVALID_PARAMETER;
    ModuleTable& t = table();
    std::lock_guard lock(t.mutex);
    const Resource* r = nullptr;
    if (APIRET rc = findResource(t, hmod, type, id, &r))
        return rc;
    t.handedOut.insert(r->data);
    // Callers only read resources; the pointer is not const for the
    // signature's sake.
    *ppb = const_cast<void*>(r->data);
    return NO_ERROR;
}

APIRET DosQueryResourceSize(HMODULE hmod, ULONG type, ULONG id, ULONG* size) {
    if (!size)
        return ERROR_INVALID_PARAMETER;
    ModuleTable& t = table();
    std::lock_guard lock(t.mutex);
    const Resource* r = nullptr;
    if (APIRET rc = findResource(t, hmod, type, id, &r))
        return rc;
    *size = r->size;
    return NO_ERROR;
}

APIRET DosFreeResource(PVOID pb) {
    ModuleTable& t = table();
    std::lock_guard lock(t.mutex);
    auto it = t.handedOut.find(pb);
    if (!pb || it == t.handedOut.end())
        return ERROR_INVALID_ADDRESS;
    // Erases through the iterator to take back a single hand-out; erasing by value would drop all
    // those of the same pointer. The registered resource itself stays.
    t.handedOut.erase(it);
    return NO_ERROR;
}
