// The whole road of a call through the CAPI layer: the built simulated line
// loaded through OCapi11, rung with ringtrak-sim, the program woken by its
// signal routine, the CONNECT_IND decoded and the DISCONNECT_IND answered.

#include "capi/CapiIndication.h"
#include "capi/OCapi11.h"
#include "capi/SignalRoutine.h"
#include "tests/support/SimSandbox.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include <dlfcn.h>

namespace {

// Calls are made by running ringtrak-sim through SimSandbox and are read back through OCapi11 from
// the simulated driver. SetUp registers, listens and hands SIGNALROUTINE to the driver; next()
// then fetches until a message matters and sleeps on capiSignal when the queue has none. After
// each step the tests compare the driver's own status with what the program saw. This limit on a
// wait turns a missing signal into a failed test instead of a hang.
constexpr ULONG WATCHDOG_MS = 20000;

class CapiLineTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("LIBPATH", SimSandbox::binDir().c_str(), 1);
        capi = std::make_unique<OCapi11>();
        // Ten flags, all on, come back in the first test as the ten low bits of eazMask, 0x03FF.
        const ULONG all[10] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
        capi->setActivationFlags(all);
        ASSERT_NE(capi->registerApplication(), 0);
        capi->listen(FALSE);
        // capiSignal outlives the single test, so posts left from an earlier one are dropped
        // before the driver can signal.
        capiSignal.reset();
        capi->setSignal(SIGNALROUTINE);
    }

    void TearDown() override {
        // GoogleTest runs TearDown even when an assertion in SetUp has failed, so there may be no
        // application to release.
        if (capi && capi->applId) {
            EXPECT_EQ(capi->release(), 0u);
        }
        capi.reset();
        unsetenv("LIBPATH");
    }

    // Waits for the driver's signal, then fetches; ignores what the monitor
    // would ignore (the listen confirmation).
    CapiIndication next() {
        // Fetching comes before waiting, so a message that is already queued is taken without
        // needing a new signal.
        for (;;) {
            void* message = nullptr;
            ULONG rc = capi->getMessage(&message);
            if (rc == CAPI_FETCHED) {
                CapiIndication in(message, capi->applId);
                if (in.kind != CapiIndication::IGNORED) {
                    return in;
                }
                continue;
            }
            EXPECT_NE(rc, CAPI_MESSAGE_LOST);
            if (!capiSignal.wait(WATCHDOG_MS)) {
                ADD_FAILURE() << "no signal from the driver";
                return CapiIndication(nullptr, 0);
            }
            // The reset stands before the next fetch: a message that arrives after that fetch
            // posts again and ends the next wait at once. Resetting after the fetch could wipe out
            // that post.
            capiSignal.reset();
        }
    }

    SimSandbox sandbox;
    std::unique_ptr<OCapi11> capi;
};

TEST_F(CapiLineTest, ARingIsReportedAndTheHangupAnsweredOnce) {
    EXPECT_EQ(capi->manufacturerType, 0);
    SimJson status = sandbox.status();
    EXPECT_EQ(status["applId"].asInt(), capi->applId);
    EXPECT_EQ(status["listen"]["eazMask"].asInt(), 0x03FF);
    EXPECT_EQ(status["listen"]["siMask"].asInt(), 0x008F);
    EXPECT_TRUE(status["signal"].asBool());

    SimRun ring = sandbox.sim({"ring", "0301234567", "--eaz", "3"});
    ASSERT_EQ(ring.exitCode, 0) << ring.err;
    CapiIndication call = next();
    ASSERT_EQ(call.kind, CapiIndication::INCOMING_CALL);
    EXPECT_STREQ(call.number, "0301234567");
    EXPECT_EQ(call.eazOctet, '3');

    ASSERT_EQ(sandbox.sim({"hangup"}).exitCode, 0);
    CapiIndication hangup = next();
    ASSERT_EQ(hangup.kind, CapiIndication::ANSWER);
    capi->putMessage(hangup.response);

    status = sandbox.status();
    EXPECT_EQ(SimSandbox::countPut(status, "DISCONNECT_RESP"), 1);
    EXPECT_EQ(SimSandbox::countPut(status, "CONNECT_RESP"), 0) << "a call is never answered";
    const SimJson& put = status["put"];
    const SimJson& response = put[put.size() - 1];
    EXPECT_EQ(response["name"].asString(), "DISCONNECT_RESP");
    // The ring command printed the PLCI in hexadecimal, and the response has to name the same
    // connection.
    EXPECT_EQ(response["plci"].asInt(), std::stol(ring.out, nullptr, 16));
    EXPECT_EQ(status["queued"].asInt(), 0);
}

TEST_F(CapiLineTest, AnAnonymousCallAndALossReachTheProgram) {
    ASSERT_EQ(sandbox.sim({"ring", "--type", "01", "--screening", "a3"}).exitCode, 0);
    CapiIndication call = next();
    ASSERT_EQ(call.kind, CapiIndication::INCOMING_CALL);
    EXPECT_STREQ(call.number, "");
    EXPECT_EQ(call.eazOctet, '0');

    ASSERT_EQ(sandbox.sim({"lost"}).exitCode, 0);
    // The loss is fetched directly, because next() counts CAPI_MESSAGE_LOST as a failure.
    ASSERT_TRUE(capiSignal.wait(WATCHDOG_MS));
    void* message = nullptr;
    EXPECT_EQ(capi->getMessage(&message), CAPI_MESSAGE_LOST);
}

TEST(SignalRoutine, IsExportedAndPostsTheSemaphore) {
    // dlsym finds the routine just when the test program exports it to the dynamic symbol table.
    EXPECT_EQ(dlsym(RTLD_DEFAULT, "SIGNALROUTINE"), reinterpret_cast<void*>(&SIGNALROUTINE));
    capiSignal.reset();
    SIGNALROUTINE();
    SIGNALROUTINE();
    EXPECT_TRUE(capiSignal.wait(0));
    // The wait leaves the count alone: both posts are still reported by reset(), and after it a
    // wait of 0 ms fails.
    EXPECT_EQ(capiSignal.reset(), 2u);
    EXPECT_FALSE(capiSignal.wait(0));
}

} // namespace
