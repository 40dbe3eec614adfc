// OCapi11 against a fake driver module: loading and resolving, manufacturer
// detection, registration values, the listen request, each driver call, and
// the MSN/EAZ table under concurrent use.

#include "capi/CapiMessage.h"
#include "capi/OCapi11.h"
#include "lib/base/LibraryStatics.h"
#include "lib/base/OVioException.h"
#include "platform/dos/Dos.h"
#include "tests/capi/FakeCapiState.h"
#include "tests/support/SimSandbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <dlfcn.h>

namespace {

// LIBPATH points at one of the fake modules for the time of a test.
class LibPath {
public:
    explicit LibPath(const std::string& dir) {
        if (const char* old = std::getenv("LIBPATH")) {
            saved = old;
            // Kept apart from the text because a variable set to an empty string must be restored
            // as such, while one that was not set must be removed again.
            had = true;
        }
        setenv("LIBPATH", dir.c_str(), 1);
    }
    ~LibPath() { had ? setenv("LIBPATH", saved.c_str(), 1) : unsetenv("LIBPATH"); }

private:
    std::string saved;
    bool had = false;
};

// Gives each test a freshly constructed OCapi11 and a pointer to the state inside the module it
// loaded, through which the test sets results and reads what the driver was passed.
class OCapi11Test : public ::testing::Test {
protected:
    void SetUp() override {
        capi = std::make_unique<OCapi11>();
        // The module OCapi11 loaded; RTLD_NOLOAD only finds it.
        void* handle = dlopen(FAKE_CAPI_DIR "/CAPI.so", RTLD_NOW | RTLD_NOLOAD);
        // Ends the set-up when the module is not loaded, since the lines below would work on a
        // null handle.
        ASSERT_NE(handle, nullptr) << dlerror();
        auto entry = reinterpret_cast<FakeCapiStateEntry>(dlsym(handle, "fakeCapiState"));
        ASSERT_NE(entry, nullptr);
        fake = entry();
        // Gives back only the reference taken above. The module stays mapped through the load
        // OCapi11 made, so fake is valid as long as capi lives.
        dlclose(handle);
        // Clears results, counters and recorded arguments alike. A zero from the installed or the
        // register entry means failure, so both get a working value afterwards.
        std::memset(fake, 0, sizeof *fake);
        fake->result[FAKE_INSTALLED] = 1;
        fake->result[FAKE_REGISTER] = 0x4242;
    }

    void setManufacturer(const std::string& text, bool terminate = true) {
        // Cleared first so that a shorter text leaves no tail of the one before it.
        std::memset(fake->manufacturer, 0, sizeof fake->manufacturer);
        std::memcpy(fake->manufacturer, text.data(), text.size());
        // The length includes the terminator if there is one: "Diehl" gives 6, while 64 letters
        // without a terminator give 64.
        fake->manufacturerLength = static_cast<unsigned>(text.size() + (terminate ? 1 : 0));
    }

    // Declared before capi, so LIBPATH is set before SetUp() loads the module and is restored only
    // after capi is gone.
    LibPath libPath{FAKE_CAPI_DIR};
    std::unique_ptr<OCapi11> capi;
    FakeCapiState* fake = nullptr;
};

TEST_F(OCapi11Test, ConstructionGivesDefaultsAndRegistersNothing) {
    EXPECT_STREQ(capi->className(), "OCapi11");
    EXPECT_EQ(capi->applId, 0);
    EXPECT_EQ(capi->manufacturerType, 0);
    EXPECT_NE(capi->messageBuffer16, nullptr);
    char alias[OCapi11::ALIAS_SIZE];
    for (ULONG slot = 0; slot < 10; ++slot) {
        capi->copyAlias(slot, alias);
        EXPECT_EQ(std::string(alias), "EAZ/MSN " + std::to_string(slot));
    }
    ULONG flags[10];
    // Filled with ones so that the zeros checked below must come from copyActivationFlags().
    std::memset(flags, 0xFF, sizeof flags);
    capi->copyActivationFlags(flags);
    for (ULONG flag : flags) {
        EXPECT_EQ(flag, 0u);
    }
    EXPECT_EQ(fake->calls[FAKE_REGISTER], 0);
}

TEST_F(OCapi11Test, ManufacturerDecidesTypeAndB3Blocks) {
    // The comparison minds case and needs only the start of the text: "High Society" matches where
    // "High S" is too short, and "NC" is not enough for "NCP". The last row has no terminator, so
    // the comparison has to manage without one.
    struct Case {
        std::string text;
        bool terminated;
        LONG type;
        const char* name;
    } cases[] = {
        {"G.Diehl ISDN GmbH", true, 1, "Diehl"},
        {"Diehl", true, 1, "Diehl"},
        {"G.Diehl", true, 1, "Diehl"},
        {"TELES.S0/16.3", true, 2, "Teles"},
        {"TELES", true, 2, "Teles"},
        {"High Society", true, 3, "NCP"},
        {"High Soft Tech", true, 3, "NCP"},
        {"NCP Engineering", true, 4, "NCP_ACTIVE"},
        {"g.diehl isdn", true, 0, "Unkown"},
        {"teles", true, 0, "Unkown"},
        {"high soft", true, 0, "Unkown"},
        {"ncp", true, 0, "Unkown"},
        {"G.Dieh", true, 0, "Unkown"},
        {"High S", true, 0, "Unkown"},
        {"NC", true, 0, "Unkown"},
        {"", true, 0, "Unkown"},
        {"RingTrak simulated ISDN line", true, 0, "Unkown"},
        {std::string(64, 'N'), false, 0, "Unkown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Must come before registerApplication(), which reads the manufacturer. The same object
        // registers again for each row, so a type of 0 after one of 4 also shows that nothing is
        // carried over.
        setManufacturer(c.text, c.terminated);
        EXPECT_EQ(capi->registerApplication(), 0x4242);
        EXPECT_EQ(capi->manufacturerType, c.type);
        EXPECT_STREQ(capi->manufacturerName(), c.name);
        EXPECT_EQ(fake->registerBuffer, capi->messageBuffer16);
        EXPECT_EQ(fake->registerValues[0], 40);
        EXPECT_EQ(fake->registerValues[1], 2);
        // The only one of the four values that depends on the manufacturer: 27 for type 1, 12 for
        // the others, unknown ones included.
        EXPECT_EQ(fake->registerValues[2], c.type == 1 ? 27 : 12);
        EXPECT_EQ(fake->registerValues[3], 2048);
    }
}

TEST_F(OCapi11Test, RegistrationFailures) {
    // A driver that is not installed is not asked to register, hence 0 calls in the first row. In
    // the second the call is made and its result of 0 is the failure.
    struct Case {
        uint16_t installed;
        uint16_t registered;
        const char* text;
        int registerCalls;
    } cases[] = {
        {0, 0x4242, "ERROR: CAPI not installed.", 0},
        {1, 0, "ERROR: CAPI not registered.", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Counters only grow, so they are cleared for the count of each row to stand alone.
        std::memset(fake->calls, 0, sizeof fake->calls);
        fake->result[FAKE_INSTALLED] = c.installed;
        fake->result[FAKE_REGISTER] = c.registered;
        try {
            capi->registerApplication();
            ADD_FAILURE() << "no exception";
        } catch (const OVioException& e) {
            EXPECT_STREQ(e.text.getText(), c.text);
            // No system error lies behind these failures, so the code is 0; a module that cannot
            // be loaded gives the loader's code instead.
            EXPECT_EQ(e.errorCode, 0);
            EXPECT_EQ(e.severity, 1);
            EXPECT_STREQ(e.location.getText(), "");
            EXPECT_EQ(e.locationNumber, 0);
        }
        EXPECT_EQ(fake->calls[FAKE_REGISTER], c.registerCalls);
        // A failed registration leaves the object as unregistered as it was.
        EXPECT_EQ(capi->applId, 0);
    }
}

TEST_F(OCapi11Test, EveryDriverCallPassesItsArgumentsAndTheResultUnchanged) {
    ASSERT_EQ(capi->registerApplication(), 0x4242);
    BYTE message[10] = {10, 0, 0x42, 0x42, 0x04, 0x03, 5, 0, 1, 1};
    void* fetched = nullptr;
    char text[64];
    // The plus sign turns the lambda into a plain function pointer, which can be passed to the
    // driver and compared with what arrived there.
    auto routine = +[] {};
    // entry selects the result and the counter in the fake's state that belong to the call.
    // release() stands last so that the calls before it run with the application registered.
    struct Case {
        const char* what;
        FakeCapiEntry entry;
        std::function<ULONG()> call;
        bool takesApplId;
    } cases[] = {
        {"getMessage", FAKE_GET_MESSAGE, [&] { return capi->getMessage(&fetched); }, true},
        {"putMessage", FAKE_PUT_MESSAGE, [&] { return capi->putMessage(message); }, true},
        {"setSignal", FAKE_SET_SIGNAL, [&] { return capi->setSignal(routine); }, true},
        {"isInstalled", FAKE_INSTALLED, [&] { return capi->isInstalled(); }, false},
        {"getManufacturer", FAKE_GET_MANUFACTURER, [&] { return capi->getManufacturer(text); },
         false},
        {"getVersion", FAKE_GET_VERSION, [&] { return capi->getVersion(text); }, false},
        {"getSerialNumber", FAKE_GET_SERIAL_NUMBER, [&] { return capi->getSerialNumber(text); },
         false},
        {"release", FAKE_RELEASE, [&] { return capi->release(); }, true},
    };
    uint16_t result = 0xFFFF; // zero-extended, never sign-extended
    BYTE queued[8] = {8, 0, 0x42, 0x42, 0x05, 0x01, 0, 0};
    // What getMessage() hands out. The check after the loop compares addresses, so the caller must
    // get the driver's own pointer.
    fake->message = queued;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake->result[c.entry] = result;
        // Cleared so that an id left by the previous call cannot pass for one given now.
        fake->applId = 0;
        // Registration may already have used this entry, so only the increase is checked.
        int before = fake->calls[c.entry];
        EXPECT_EQ(c.call(), ULONG(result));
        EXPECT_EQ(fake->calls[c.entry], before + 1);
        if (c.takesApplId) {
            EXPECT_EQ(fake->applId, 0x4242);
        }
        // Gives each call a result of its own, from 0xFFFF down to 0x8888 for the eighth. The top
        // bit is set in all of them, so a sign extension would show in any row.
        result = static_cast<uint16_t>(result - 0x1111);
    }
    EXPECT_EQ(fetched, queued);
    EXPECT_EQ(std::memcmp(fake->put, message, sizeof message), 0);
    EXPECT_EQ(fake->signal, routine);
    EXPECT_EQ(fake->textBuffer, text);
    // Three calls write to the same buffer; getSerialNumber() is the last of them, so its text is
    // what remains.
    EXPECT_STREQ(text, "4711");
    EXPECT_EQ(fake->calls[FAKE_MANUFACTURER], 0);
    EXPECT_EQ(fake->calls[FAKE_GET_ADDRESSMODE], 0);
}

TEST_F(OCapi11Test, ListenSendsTheActivationFlagsAsEazMask) {
    ASSERT_EQ(capi->registerApplication(), 0x4242);
    // Slots 0, 1 and 9 give the mask 0x0203, which appears in the request as 0x03, 0x02.
    const ULONG flags[10] = {1, 1, 0, 0, 0, 0, 0, 0, 0, 1};
    capi->setActivationFlags(flags);
    // listen() has no result of its own: it returns what the driver answers to the request.
    fake->result[FAKE_PUT_MESSAGE] = 0x1234;
    EXPECT_EQ(capi->listen(FALSE), 0x1234u);
    const BYTE expected[17] = {17,   0, 0x42, 0x42, 0x05, 0,    0,    0, 0,
                               0x40, 0, 0,    0,    0x03, 0x02, 0x8F, 0};
    EXPECT_EQ(std::memcmp(fake->put, expected, sizeof expected), 0);
    // The flags set above are still in place, yet stopping sends an empty mask.
    capi->listen(TRUE);
    EXPECT_EQ(fake->put[13], 0);
    EXPECT_EQ(fake->put[14], 0);
}

TEST_F(OCapi11Test, AliasTableKeepsItsRawRecordAndNeverOverrunsASlot) {
    char table[OCapi11::ALIAS_TABLE_SIZE];
    std::memset(table, 'A', sizeof table); // no slot terminated
    // The count of 11 takes in the zero and the four letters behind it. Reading the alias stops at
    // the zero, while the raw table must keep the letters.
    std::memcpy(table + 3 * OCapi11::ALIAS_SIZE, "Office\0junk", 11);
    // A letter of two bytes that reaches over the slot's last byte.
    std::memcpy(table + 5 * OCapi11::ALIAS_SIZE + 19, "\xC3\xBC", 2);
    capi->setAliases(table);

    char back[OCapi11::ALIAS_TABLE_SIZE];
    capi->copyAliases(back);
    EXPECT_EQ(std::memcmp(back, table, sizeof table), 0) << "stored as it stands";

    char alias[OCapi11::ALIAS_SIZE];
    capi->copyAlias(3, alias);
    EXPECT_STREQ(alias, "Office");
    // The last slot, and without a terminator: a copy that looked only for a zero would run out of
    // the table.
    capi->copyAlias(9, alias);
    EXPECT_EQ(std::string(alias), std::string(20, 'A'));
    // 19 letters come before the two-byte one and a slot gives at most 20 bytes, so half of it
    // would fit. It is dropped instead, as half a letter is not valid text.
    capi->copyAlias(5, alias);
    EXPECT_EQ(std::string(alias), std::string(19, 'A')) << "the letter goes as a whole";
    // Slots from 10 on lie outside the table and give a fixed text instead of memory behind it.
    for (ULONG slot = 10; slot < 16; ++slot) {
        capi->copyAlias(slot, alias);
        EXPECT_STREQ(alias, "EAZ/MSN ?") << slot;
    }
    EXPECT_EQ(std::string(alias).size(), 9u);
}

TEST_F(OCapi11Test, AliasReadersNeverSeeAHalfWrittenTable) {
    // The two texts differ in length and content, so a mixture such as "Offi line" equals neither
    // of them.
    char first[OCapi11::ALIAS_TABLE_SIZE] = {}, second[OCapi11::ALIAS_TABLE_SIZE] = {};
    for (ULONG slot = 0; slot < 10; ++slot) {
        std::strcpy(first + slot * OCapi11::ALIAS_SIZE, "Home line");
        std::strcpy(second + slot * OCapi11::ALIAS_SIZE, "Office, second floor");
    }
    // Set before the writer starts; otherwise the reader could still meet the default "EAZ/MSN 4"
    // and count it as torn.
    capi->setAliases(first);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 20000; ++i) {
            capi->setAliases(i % 2 ? first : second);
        }
        done = true;
    });
    int torn = 0;
    while (!done) {
        char alias[OCapi11::ALIAS_SIZE];
        capi->copyAlias(4, alias);
        std::string s(alias);
        // The comparison is evaluated first and adds 1 when the text is neither of the two. It is
        // only counted here, so the loop goes on until the writer is done.
        torn += s != "Home line" && s != "Office, second floor";
    }
    // The thread uses done and both tables by reference, so it has to end before they go out of
    // scope.
    writer.join();
    EXPECT_EQ(torn, 0);
}

// Does without the fixture, whose set-up would load the complete module first.
TEST(OCapi11Load, AModuleMissingOrLackingAnEntryCannotBeUsed) {
    // The library's texts for a missing entry come from the program directory.
    std::string bin = SimSandbox::binDir();
    libraryMessageFile.setText((bin + "/RINGTRAK.MSG").c_str());
    setenv("DPATH", bin.c_str(), 1);
    struct Case {
        std::string dir;
        APIRET rc;
        const char* text; // null: the library's message
    } cases[] = {
        {FAKE_CAPI_DIR "/../none", ERROR_MOD_NOT_FOUND, "CAPI"},
        {FAKE_CAPI_NO_ADDRESSMODE_DIR, ERROR_PROC_NOT_FOUND, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dir);
        // Lives for one row, so LIBPATH is back to its former value before the next one.
        LibPath libPath(c.dir);
        try {
            // The constructor itself loads the module and looks up its entries, so a failure
            // leaves no object behind.
            OCapi11 capi;
            ADD_FAILURE() << "constructed";
        } catch (const OVioException& e) {
            EXPECT_EQ(e.errorCode, static_cast<LONG>(c.rc));
            EXPECT_EQ(e.severity, 1);
            if (c.text) {
                EXPECT_STREQ(e.text.getText(), c.text);
            } else {
                // The wording belongs to the message file, so only the presence of a text is
                // checked.
                EXPECT_GT(e.text.length(), 0u);
            }
        }
    }
    // Nothing of the refused module stays loaded.
    EXPECT_EQ(dlopen(FAKE_CAPI_NO_ADDRESSMODE_DIR "/CAPI.so", RTLD_NOW | RTLD_NOLOAD), nullptr);
}

} // namespace
