// How the monitor reads the CAPI queue: the order of fetches and sleeps for
// what the driver has queued, recorded against a scripted driver.

#include "calls/CapiQueueReader.h"
#include "capi/CapiMessage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace {

constexpr ULONG EMPTY = 0x1006;

// Answers each fetch with the next result of its script (EMPTY once the
// script is used up) and writes a trace: F for a message, L for a loss, E
// for anything else, S for a sleep. Stops the reader after `sleeps` sleeps.
struct ScriptedDriver {
    ScriptedDriver(std::vector<ULONG> results, int sleeps)
        : results(std::move(results)), sleeps(sleeps) {}

    std::vector<ULONG> results;
    int sleeps;
    std::atomic<BOOL> stopFlag = FALSE;
    std::string trace;
    size_t next = 0;

    CapiQueueReader reader() {
        return CapiQueueReader(
            [this] {
                ULONG rc = next < results.size() ? results[next++] : EMPTY;
                trace += rc == CAPI_FETCHED ? 'F' : rc == CAPI_MESSAGE_LOST ? 'L' : 'E';
                return rc;
            },
            stopFlag);
    }
    void sleep() {
        trace += 'S';
        if (--sleeps == 0) {
            stopFlag = TRUE;
        }
    }
};

TEST(CapiQueueReader, ADrainTakesEverythingQueuedAndOneLossOnly) {
    struct Case {
        const char* name;
        std::vector<ULONG> results;
        const char* trace;
    } const cases[] = {
        {"three queued", {CAPI_FETCHED, CAPI_FETCHED, CAPI_FETCHED}, "FFFE"},
        {"nothing queued", {}, "E"},
        {"a loss in the middle", {CAPI_FETCHED, CAPI_MESSAGE_LOST, CAPI_FETCHED}, "FLFE"},
        {"a loss repeated",
         {CAPI_MESSAGE_LOST, CAPI_FETCHED, CAPI_MESSAGE_LOST, CAPI_FETCHED},
         "LFL"},
        {"a refused fetch", {CAPI_FETCHED, 0x1002, CAPI_FETCHED}, "FE"},
    };
    for (const Case& c : cases) {
        ScriptedDriver driver(c.results, 0);
        driver.reader().drain();
        EXPECT_EQ(driver.trace, c.trace) << c.name;
    }
}

// A driver that is polled queues as fast as one that signals: each poll
// takes everything that waits, not one message.
TEST(CapiQueueReader, EachPollTakesEverythingQueued) {
    ScriptedDriver driver({CAPI_FETCHED, CAPI_FETCHED, CAPI_FETCHED, EMPTY, CAPI_FETCHED,
                           CAPI_MESSAGE_LOST, CAPI_FETCHED},
                          3);
    driver.reader().poll([&] { driver.sleep(); });
    EXPECT_EQ(driver.trace, "SFFFESFLFESE");
}

} // namespace
