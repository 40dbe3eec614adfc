// The CAPI 2.0 bridge as the program uses it: OCapi11 loads the real module
// through LIBPATH, registers, listens, is woken by SIGNALROUTINE and answers
// what the monitor answers, while a remote CAPI on 127.0.0.1 plays the line.
#include "RemoteCapiFixture.h"
#include "capi/CapiIndication.h"
#include "capi/CapiMessage.h"
#include "capi/OCapi11.h"
#include "capi/SignalRoutine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace {

using namespace capi20test;

// Runs OCapi11 end to end against a fake CAPI server that a global test environment keeps for the
// whole run; googletest owns that environment and deletes it. The fixture sets the environment
// variables, then registers, listens and installs the signal routine. From there the test plays
// both sides: it sends indications from the server, pulls them out through next() and answer(),
// and reads back what the server received. Both helpers fetch until nothing comes and only then
// wait for the signal.
const auto* const remoteCapi = ::testing::AddGlobalTestEnvironment(new RemoteCapi);

// Bounds each single wait for the signal, so a signal that never comes fails the test instead of
// hanging it.
constexpr ULONG WatchdogMs = 20000;

class Capi20ThroughOCapi11 : public ::testing::Test {
protected:
    void SetUp() override {
        server.reset();
        capi = std::make_unique<OCapi11>();
        const ULONG flags[10] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
        capi->setActivationFlags(flags);
        ASSERT_NE(capi->registerApplication(), 0);
        capi->listen(FALSE);
        capiSignal.reset();
        capi->setSignal(SIGNALROUTINE);
    }

    void TearDown() override {
        // TearDown also runs after a failed assertion in SetUp, when there may be no registration
        // to release.
        if (capi && capi->applId) {
            EXPECT_EQ(capi->release(), 0u);
        }
        capi.reset();
    }

    // The monitor's loop: wait for the signal, drain, answer what it answers.
    // Gives the first call or the first loss; skips the listen confirmation.
    struct Event {
        ULONG rc;
        std::string number;
        BYTE eaz;
    };
    Event next() {
        for (;;) {
            void* message = nullptr;
            const ULONG rc = capi->getMessage(&message);
            if (rc == CAPI_MESSAGE_LOST)
                return {rc, "", 0};
            if (rc == CAPI_FETCHED) {
                CapiIndication in(message, capi->applId);
                if (in.kind == CapiIndication::INCOMING_CALL)
                    return {rc, in.number, in.eazOctet};
                if (in.kind == CapiIndication::ANSWER) {
                    EXPECT_EQ(capi->putMessage(in.response), 0u);
                }
                // Fetches again without waiting, because several messages may stand behind one
                // signal.
                continue;
            }
            if (!capiSignal.wait(WatchdogMs)) {
                ADD_FAILURE() << "no signal from the bridge";
                return {rc, "", 0};
            }
            // Reset before the next fetch, not after it: a signal raised while the queue is being
            // emptied then stays set for the next wait.
            capiSignal.reset();
        }
    }

    // Runs the monitor's loop until it has answered `n` indications.
    void answer(size_t n) {
        while (n > 0) {
            void* message = nullptr;
            if (capi->getMessage(&message) == CAPI_FETCHED) {
                CapiIndication in(message, capi->applId);
                // Only indications that need an answer count towards n; others, an incoming call
                // included, are dropped here.
                if (in.kind == CapiIndication::ANSWER) {
                    EXPECT_EQ(capi->putMessage(in.response), 0u);
                    --n;
                }
                continue;
            }
            ASSERT_TRUE(capiSignal.wait(WatchdogMs)) << "no signal from the bridge";
            capiSignal.reset();
        }
    }

    FakeRemoteCapi& server = RemoteCapi::shared->server;
    ScopedEnv libPath{
        "LIBPATH", std::filesystem::path(DriverModule::builtPath("capi20")).parent_path().string()};
    ScopedEnv reconnect{"RINGTRAK_RECONNECT_MAX_MS", "100"};
    // Called number 0301234567 becomes EAZ 3 and 4711 becomes EAZ 5, the values the test expects
    // in eaz.
    ScopedEnv msnMap{"RINGTRAK_MSN_MAP", "3=0301234567,5=4711"};
    std::unique_ptr<OCapi11> capi;
};

TEST_F(Capi20ThroughOCapi11, ReportsCallsAnswersAndSurvivesARestart) {
    EXPECT_EQ(capi->manufacturerType, 0) << "the remote's own manufacturer text";
    ASSERT_TRUE(server.waitForRegistrations(1));
    ASSERT_TRUE(
        server.waitForMessages([](const auto& all) { return countOf(all, 0x05, 0x80) == 1; }));
    const Bytes listen = server.messages().at(0);
    // In CAPI 2.0 the 8-octet header is followed by the controller at 8, the info mask at 12 and
    // the CIP mask at 16, where bit 16 stands for telephony.
    EXPECT_EQ(le32(listen, 8), 1u) << "controller";
    EXPECT_TRUE(le32(listen, 16) & (1u << 16)) << "telephony is listened to";

    ASSERT_TRUE(server.send(connectInd(1, 0x0101, 16, "0301234567", NumberWith3a)));
    Event call = next();
    ASSERT_EQ(call.rc, CAPI_FETCHED);
    EXPECT_EQ(call.number, "0123456");
    EXPECT_EQ(call.eaz, '3');

    ASSERT_TRUE(server.send(connectInd(2, 0x0201, 1, "4711", {})));
    call = next();
    ASSERT_EQ(call.rc, CAPI_FETCHED);
    EXPECT_EQ(call.number, "") << "anonymous";
    EXPECT_EQ(call.eaz, '5');

    for (auto [number, plci] : {std::pair{3, 0x0101u}, std::pair{4, 0x0201u}}) {
        Bytes hangUp = indication(0x04, uint16_t(number), plci);
        // The reason word 0x3490, low octet first.
        hangUp.insert(hangUp.end(), {0x90, 0x34});
        ASSERT_TRUE(server.send(hangUp));
    }
    answer(2);
    ASSERT_TRUE(
        server.waitForMessages([](const auto& all) { return countOf(all, 0x04, 0x83) == 2; }));
    const auto all = server.messages();
    EXPECT_EQ(countOf(all, 0x02, 0x83), 2u);
    for (const Bytes& m : all) {
        if (is(m, 0x02, 0x83)) {
            // Reject follows the header (8 octets) and the PLCI (4), hence offset 12.
            EXPECT_EQ(le16(m, 12), 1) << "CONNECT_RESP Reject 1";
        }
    }

    server.stop();
    EXPECT_EQ(next().rc, CAPI_MESSAGE_LOST);
    server.start();
    // The server's counts run on across its restart, so the second registration and the second
    // LISTEN_REQ make 2.
    ASSERT_TRUE(server.waitForRegistrations(2));
    ASSERT_TRUE(
        server.waitForMessages([](const auto& all) { return countOf(all, 0x05, 0x80) == 2; }));
    ASSERT_TRUE(server.send(connectInd(5, 0x0101, 16, "4711", NumberWith3a)));
    call = next();
    ASSERT_EQ(call.rc, CAPI_FETCHED) << "one lost result for the outage, then calls again";
    EXPECT_EQ(call.number, "0123456");
    EXPECT_EQ(call.eaz, '5');
}

} // namespace
