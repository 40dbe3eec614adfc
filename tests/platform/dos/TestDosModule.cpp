// Modules: the search order (LIBPATH, then beside the program), failures
// that name the module, entry points, names and types; and resources.
#include "platform/dos/Dos.h"
#include "tests/platform/dos/DosTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

using dostest::ScopedEnv;

namespace {

// Exercises module loading, entry point lookup, application types and the resource registry, using
// a test library whose copies report where they came from: 1 beside the program, 2 in the LIBPATH
// directory. Tests that load a module set or clear LIBPATH through ScopedEnv, load by name, pass
// the handle to the queries and then free it as often as they loaded it. Handles and registered
// resources live in process-wide state, so an unbalanced free or a leftover resource reaches
// beyond one test. Paths are compared in canonical form, and a path that cannot be resolved
// becomes an empty string.
std::string resolved(const std::string& path) {
    char buf[PATH_MAX];
    return realpath(path.c_str(), buf) ? buf : "";
}

// Which copy of the test module a handle holds.
int originOf(HMODULE hmod) {
    // Stays null if the lookup fails, so the result is -1, which matches no origin a test expects.
    PFN fn = nullptr;
    EXPECT_EQ(DosQueryProcAddr(hmod, 0, "moduleOrigin", &fn), NO_ERROR);
    return fn ? reinterpret_cast<int (*)()>(fn)() : -1;
}

} // namespace

TEST(DosModule, SearchesLibpathThenTheProgramDirectory) {
    // The second row puts empty elements and a missing directory before the real one, and the
    // search must step over them. The last row has a path in its name, so it gets copy 2 even with
    // no LIBPATH.
    struct Case {
        std::optional<std::string> libpath;
        const char* name;
        int origin;
    } cases[] = {
        {std::nullopt, "DOSTESTMOD", 1},
        {std::string(":/nonexistent::") + DOS_TEST_LIBPATH, "DOSTESTMOD", 2},
        {std::string(DOS_TEST_LIBPATH), "DOSTESTMOD.so", 2},
        {std::nullopt, DOS_TEST_LIBPATH "/DOSTESTMOD.so", 2},
    };
    for (const Case& c : cases) {
        ScopedEnv env("LIBPATH", c.libpath);
        HMODULE hmod = 0;
        // A successful load must leave the failure buffer as it was.
        char fail[100] = "untouched";
        ASSERT_EQ(DosLoadModule(fail, sizeof fail, c.name, &hmod), NO_ERROR) << c.name;
        EXPECT_STREQ(fail, "untouched");
        EXPECT_EQ(originOf(hmod), c.origin) << c.name;
        EXPECT_EQ(DosFreeModule(hmod), NO_ERROR);
    }
}

TEST(DosModule, FailuresNameTheModule) {
    dostest::TempDir dir;
    // The file is found under LIBPATH but cannot be loaded, which must give a different code from
    // a module that is not found at all.
    dir.write("BROKEN.so", "this is not a shared object\n");
    ScopedEnv env("LIBPATH", dir.path());
    struct Case {
        const char* name;
        ULONG cb;
        APIRET rc;
        const char* failName;
    } cases[] = {
        {"NOSUCHMOD", 100, ERROR_MOD_NOT_FOUND, "NOSUCHMOD"},
        {"NOSUCHMOD", 4, ERROR_MOD_NOT_FOUND, "NOS"},
        {"/no/such/dir/X.so", 100, ERROR_MOD_NOT_FOUND, "/no/such/dir/X.so"},
        {"BROKEN", 100, ERROR_BAD_EXE_FORMAT, "BROKEN"},
    };
    for (const Case& c : cases) {
        HMODULE hmod = 0;
        char fail[101]; // one more than any case allows, to catch an overrun
        // With cb 4, bytes 0 to 3 become "NOS" and its terminator, and fail[4] must still be '#'.
        // With cb 100 the guard is fail[100], the last byte of the array.
        std::memset(fail, '#', sizeof fail);
        EXPECT_EQ(DosLoadModule(fail, c.cb, c.name, &hmod), c.rc) << c.name;
        EXPECT_STREQ(fail, c.failName);
        EXPECT_EQ(fail[c.cb], '#') << "nothing written past the buffer";
    }
    HMODULE hmod = 0;
    // A caller that does not want the name may pass a null buffer of length 0 and still gets the
    // error code.
    EXPECT_EQ(DosLoadModule(nullptr, 0, "NOSUCHMOD", &hmod), ERROR_MOD_NOT_FOUND);
}

TEST(DosModule, EntryPointsNamesAndReferences) {
    ScopedEnv env("LIBPATH", std::nullopt);
    HMODULE hmod = 0, again = 0;
    ASSERT_EQ(DosLoadModule(nullptr, 0, "DOSTESTMOD", &hmod), NO_ERROR);
    // The second load returns the same handle but adds a reference, so it takes two frees to
    // unload the module.
    ASSERT_EQ(DosLoadModule(nullptr, 0, "DOSTESTMOD", &again), NO_ERROR);
    EXPECT_EQ(again, hmod);
    EXPECT_NE(hmod, DOS_HMODULE_PROGRAM);

    PFN fn = nullptr;
    ULONG type = 99;
    ASSERT_EQ(DosQueryProcAddr(hmod, 0, "moduleAnswer", &fn), NO_ERROR);
    // PFN is a generic pointer and must be cast back to the entry's real signature before the
    // call; 21 has to come back doubled.
    EXPECT_EQ(reinterpret_cast<int (*)(int)>(fn)(21), 42);
    EXPECT_EQ(DosQueryProcType(hmod, 0, "moduleAnswer", &type), NO_ERROR);
    EXPECT_EQ(type, PT_32BIT);
    EXPECT_EQ(DosQueryProcAddr(hmod, 0, "noSuchEntry", &fn), ERROR_PROC_NOT_FOUND);
    EXPECT_EQ(DosQueryProcType(hmod, 0, "noSuchEntry", &type), ERROR_PROC_NOT_FOUND);
    // Ordinal 0 means look up by name. Any other ordinal here comes with a null name and is
    // refused with its own code, not as a missing entry.
    EXPECT_EQ(DosQueryProcAddr(hmod, 1, nullptr, &fn), ERROR_INVALID_ORDINAL);
    EXPECT_EQ(DosQueryProcType(hmod, 1, nullptr, &type), ERROR_INVALID_ORDINAL);

    const std::string path = resolved(std::string(DOS_TEST_DIR) + "/DOSTESTMOD.so");
    char name[PATH_MAX];
    ASSERT_EQ(DosQueryModuleName(hmod, sizeof name, name), NO_ERROR);
    EXPECT_EQ(name, path);
    // The length counts the terminator: a path of 20 characters fails with 20 and just fits with
    // 21.
    EXPECT_EQ(DosQueryModuleName(hmod, static_cast<ULONG>(path.size()), name), ERROR_BAD_LENGTH);
    EXPECT_EQ(DosQueryModuleName(hmod, static_cast<ULONG>(path.size() + 1), name), NO_ERROR);
    ASSERT_EQ(DosQueryModuleName(DOS_HMODULE_PROGRAM, sizeof name, name), NO_ERROR);
    EXPECT_EQ(name, resolved("/proc/self/exe"));

    // Two loads, two frees; then the handle is stale.
    EXPECT_EQ(DosFreeModule(hmod), NO_ERROR);
    EXPECT_EQ(DosQueryProcAddr(hmod, 0, "moduleAnswer", &fn), NO_ERROR);
    EXPECT_EQ(DosFreeModule(hmod), NO_ERROR);
    EXPECT_EQ(DosFreeModule(hmod), ERROR_INVALID_HANDLE);
    EXPECT_EQ(DosQueryProcAddr(hmod, 0, "moduleAnswer", &fn), ERROR_INVALID_HANDLE);
    EXPECT_EQ(DosQueryModuleName(hmod, sizeof name, name), ERROR_INVALID_HANDLE);
    EXPECT_EQ(DosFreeModule(DOS_HMODULE_PROGRAM), ERROR_INVALID_HANDLE);

    // The program's own entries are reachable through its handle.
    EXPECT_EQ(DosQueryProcAddr(DOS_HMODULE_PROGRAM, 0, "malloc", &fn), NO_ERROR);
    EXPECT_NE(fn, nullptr);
}

TEST(DosModule, AppTypeTellsProgramsFromLibraries) {
    dostest::TempDir dir;
    const std::string text =
        dir.write("text.txt", "plain text, long enough to fill an ELF header....");
    // The literal is split because a hex escape swallows every hex digit after it, and the E of
    // ELF is one.
    std::string elfHead = "\x7f"
                          "ELF\x02\x01\x01";
    // The signature is right but the file stops after seven bytes, so the answer is a bad format
    // and not a bad signature.
    const std::string truncated = dir.write("truncated", elfHead);
    struct Case {
        std::string file;
        APIRET rc;
        ULONG flags;
    } cases[] = {
        {"/proc/self/exe", NO_ERROR, FAPPTYP_WINDOWAPI | FAPPTYP_32BIT},
        {std::string(DOS_TEST_DIR) + "/DOSTESTMOD.so", NO_ERROR, FAPPTYP_DLL | FAPPTYP_32BIT},
        {text, ERROR_INVALID_EXE_SIGNATURE, 0},
        {truncated, ERROR_BAD_EXE_FORMAT, 0},
        {dir.file("missing"), ERROR_FILE_NOT_FOUND, 0},
    };
    for (const Case& c : cases) {
        ULONG flags = 0;
        EXPECT_EQ(DosQueryAppType(c.file.c_str(), &flags), c.rc) << c.file;
        if (c.rc == NO_ERROR) {
            EXPECT_EQ(flags, c.flags) << c.file;
        }
    }
}

TEST(DosResource, RegistryOfTheProgramAndOfModules) {
    // Static because the registry hands back this very pointer and not a copy, so the bytes must
    // outlive the registration.
    static const char menu[] = "menu bytes";
    static const char other[] = "replacement";
    ASSERT_EQ(DosRegisterResource(0, RT_MENU, 1000, menu, sizeof menu), NO_ERROR);

    // Module 0 and the program's handle are one and the same.
    for (HMODULE program : {HMODULE(0), DOS_HMODULE_PROGRAM}) {
        PVOID p = nullptr;
        ULONG size = 0;
        ASSERT_EQ(DosGetResource(program, RT_MENU, 1000, &p), NO_ERROR);
        EXPECT_EQ(p, menu);
        EXPECT_EQ(DosQueryResourceSize(program, RT_MENU, 1000, &size), NO_ERROR);
        // The size is the one registered, terminator included: 11 for "menu bytes".
        EXPECT_EQ(size, sizeof menu);
        EXPECT_EQ(DosFreeResource(p), NO_ERROR);
    }
    PVOID p = nullptr;
    ULONG size = 0;
    // Type and id together form the key, so a match on only one of them finds nothing.
    EXPECT_EQ(DosGetResource(0, RT_MENU, 1001, &p), ERROR_RESOURCE_NOT_FOUND);
    EXPECT_EQ(DosGetResource(0, RT_DIALOG, 1000, &p), ERROR_RESOURCE_NOT_FOUND);
    EXPECT_EQ(DosQueryResourceSize(0, RT_MENU, 1001, &size), ERROR_RESOURCE_NOT_FOUND);
    EXPECT_EQ(DosGetResource(999999, RT_MENU, 1000, &p), ERROR_INVALID_HANDLE);
    EXPECT_EQ(DosRegisterResource(999999, RT_MENU, 1, menu, 1), ERROR_INVALID_HANDLE);
    EXPECT_EQ(DosRegisterResource(0, RT_MENU, 1, nullptr, 1), ERROR_INVALID_PARAMETER);
    // This address has not been handed out by DosGetResource yet, so there is nothing to free.
    EXPECT_EQ(DosFreeResource(const_cast<char*>(other)), ERROR_INVALID_ADDRESS);
    EXPECT_EQ(DosFreeResource(nullptr), ERROR_INVALID_ADDRESS);

    ASSERT_EQ(DosRegisterResource(DOS_HMODULE_PROGRAM, RT_MENU, 1000, other, sizeof other),
              NO_ERROR);
    ASSERT_EQ(DosGetResource(0, RT_MENU, 1000, &p), NO_ERROR);
    EXPECT_EQ(p, other) << "registering again replaces";
    EXPECT_EQ(DosFreeResource(p), NO_ERROR);
    EXPECT_EQ(DosFreeResource(p), ERROR_INVALID_ADDRESS) << "each get, one free";

    // A module's resources go with its last free.
    ScopedEnv env("LIBPATH", std::nullopt);
    HMODULE hmod = 0;
    ASSERT_EQ(DosLoadModule(nullptr, 0, "DOSTESTMOD", &hmod), NO_ERROR);
    ASSERT_EQ(DosRegisterResource(hmod, RT_STRING, 7, menu, sizeof menu), NO_ERROR);
    // The same type and id under the program's handle stay unknown: each module has its own set.
    EXPECT_EQ(DosGetResource(0, RT_STRING, 7, &p), ERROR_RESOURCE_NOT_FOUND);
    ASSERT_EQ(DosGetResource(hmod, RT_STRING, 7, &p), NO_ERROR);
    EXPECT_EQ(DosFreeResource(p), NO_ERROR);
    ASSERT_EQ(DosFreeModule(hmod), NO_ERROR);
    // Loading the module again must start with no resources, even if it gets the same handle value
    // as before.
    ASSERT_EQ(DosLoadModule(nullptr, 0, "DOSTESTMOD", &hmod), NO_ERROR);
    EXPECT_EQ(DosGetResource(hmod, RT_STRING, 7, &p), ERROR_RESOURCE_NOT_FOUND);
    EXPECT_EQ(DosFreeModule(hmod), NO_ERROR);
}
