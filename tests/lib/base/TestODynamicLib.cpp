/*
 * Loads a small module built for the tests and checks its entry points, name, type and resources,
 * along with the exceptions for what cannot be found. Some tests also call the Dos functions
 * directly, to register a resource or to watch what becomes of a handle. The expected error texts
 * rest on the message files of the fixture.
 */
#include "MessageFiles.h"

#include "lib/base/ODynamicLib.h"
#include "lib/base/OVioException.h"
#include "platform/dos/Dos.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

namespace {

using testing_messages::MessageDir;

// Built beside the tests; its full path is given at compile time.
const char* const modulePath = TEST_MODULE_PATH;

class ODynamicLibTest : public MessageDir {
protected:
    // Runs the query and returns its exception, failing when there is none.
    static OVioException failureOf(const std::function<void()>& query) {
        try {
            query();
        } catch (const OVioException& e) {
            return e;
        }
        ADD_FAILURE() << "no exception";
        return OVioException(nullptr);
    }
};

TEST_F(ODynamicLibTest, ALoadFailureNamesTheModule) {
    std::string missing = (dir / "NOSUCHMODULE.so").string();
    OVioException e = failureOf([&] { ODynamicLib lib(missing.c_str()); });
    // The text is the bare path of the module, without a message around it.
    EXPECT_EQ(std::string(e.text.getText()), missing);
    EXPECT_EQ(e.errorCode, LONG(ERROR_MOD_NOT_FOUND));
    EXPECT_EQ(e.severity, 1);
    EXPECT_STREQ(e.location.getText(), "");
}

TEST_F(ODynamicLibTest, EntryPointsOfTheModule) {
    ODynamicLib lib(modulePath);
    EXPECT_STREQ(lib.className(), "ODynamicLib");
    // The query gives an untyped address, so the cast must match the signature in the module
    // exactly; the compiler cannot check it.
    auto add = reinterpret_cast<int (*)(int, int)>(lib.queryProcAddr("testModuleAdd"));
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add(2, 3), 5);
    auto name = reinterpret_cast<const char* (*)()>(lib.queryProcAddr("testModuleName"));
    EXPECT_STREQ(name(), "testmodule");
    EXPECT_EQ(lib.queryProcType("testModuleAdd"), 32u);

    // Compared as a canonical path, since the build may give a path with links or relative parts
    // in it.
    EXPECT_EQ(std::filesystem::path(lib.moduleName().getText()),
              std::filesystem::canonical(modulePath));
    EXPECT_EQ(lib.appType(), FAPPTYP_DLL | FAPPTYP_32BIT);
}

TEST_F(ODynamicLibTest, FailedQueriesThrowTheirMessages) {
    ODynamicLib lib(modulePath);
    struct Case {
        const char* what;
        std::function<void()> query;
        // The number of the library message expected around the system's text; each kind of query
        // has its own.
        unsigned message;
        APIRET rc;
    } cases[] = {
        {"address by name", [&] { lib.queryProcAddr("notExported"); }, 51, ERROR_PROC_NOT_FOUND},
        {"address by ordinal", [&] { lib.queryProcAddr(1u); }, 50, ERROR_INVALID_ORDINAL},
        {"type by name", [&] { lib.queryProcType("notExported"); }, 53, ERROR_PROC_NOT_FOUND},
        {"type by ordinal", [&] { lib.queryProcType(1u); }, 52, ERROR_INVALID_ORDINAL},
        {"resource", [&] { lib.getResource(RT_STRING, 77); }, 56, ERROR_RESOURCE_NOT_FOUND},
        {"resource size", [&] { lib.resourceSize(RT_STRING, 77); }, 57, ERROR_RESOURCE_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OVioException e = failureOf(c.query);
        EXPECT_EQ(e.errorCode, LONG(c.rc));
        // For message 51 this expects "L51:S", the number of the code and "[%1]".
        EXPECT_EQ(std::string(e.text.getText() ? e.text.getText() : ""),
                  withSystemText(c.message, c.rc));
    }
}

TEST_F(ODynamicLibTest, Resources) {
    ODynamicLib lib(modulePath);
    HMODULE handle = 0;
    char failName[100];
    // A second load of the same module gives the handle needed to register a resource, which lib
    // then finds through its own.
    ASSERT_EQ(DosLoadModule(failName, sizeof failName, modulePath, &handle), NO_ERROR);
    static const char data[] = "resource bytes";
    ASSERT_EQ(DosRegisterResource(handle, RT_DIALOG, 300, data, sizeof data), NO_ERROR);
    // The size counts the terminating zero, 15 bytes in all, which is why the data can be compared
    // as a string.
    EXPECT_EQ(lib.resourceSize(RT_DIALOG, 300), sizeof data);
    PVOID got = lib.getResource(RT_DIALOG, 300);
    ASSERT_NE(got, nullptr);
    EXPECT_STREQ(static_cast<const char*>(got), data);
    lib.freeResource(got);
    // Freeing a null resource is allowed and must do nothing.
    lib.freeResource(nullptr);
    // Gives back this test's own load; lib gives back its own at the end of the scope.
    DosFreeModule(handle);
}

TEST_F(ODynamicLibTest, AnAdoptedHandleIsFreedWithTheObject) {
    HMODULE handle = 0;
    char failName[100];
    ASSERT_EQ(DosLoadModule(failName, sizeof failName, modulePath, &handle), NO_ERROR);
    {
        // The object takes over the handle, so the test must not free it as well.
        ODynamicLib adopted(handle);
        EXPECT_NE(adopted.queryProcAddr("testModuleAdd"), nullptr);
    }
    char name[260];
    // The handle no longer names a module, which shows that the destructor freed it.
    EXPECT_NE(DosQueryModuleName(handle, sizeof name, name), NO_ERROR);
}

} // namespace
