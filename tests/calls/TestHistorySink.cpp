// The history as a sink: each end reaches the call whose ring it follows,
// as the desk pairs them, never another call of the same id on the line.

#include "calls/HistorySink.h"
#include "history/CallHistory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

class HistorySinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/ringtrak-history-sink-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        file = (dir / "ringtrak.db").string();
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    static std::shared_ptr<const CallReport> ring(std::int64_t utc, const std::string& number,
                                                  std::optional<int> plci, bool blocked = false) {
        auto call = std::make_shared<CallReport>();
        call->time = {utc, 3600};
        call->number = call->digits = call->callerText = number;
        call->plci = plci;
        call->blocked = blocked;
        call->slot = 1;
        call->alias = "Office";
        return call;
    }
    static CallEnd end(const std::shared_ptr<const CallReport>& call, int plci, CallOutcome outcome,
                       double ringSeconds, std::optional<long> talk = std::nullopt,
                       const std::string& by = "") {
        CallEnd e;
        e.plci = plci;
        e.time = {call->time.utc + 60, 3600};
        e.outcome = outcome;
        e.ringSeconds = ringSeconds;
        e.talkSeconds = talk;
        e.answeredBy = by;
        e.call = call;
        return e;
    }

    std::filesystem::path dir;
    std::string file;
    Problems problems;
};

TEST_F(HistorySinkTest, EachEndReachesItsOwnCallOnce) {
    {
        HistorySink sink(file, "", problems, {});
        // The line gives PLCI 0x41 to one call after another.
        const auto first = ring(1000, "0301", 0x41);
        sink.callRang(*first);
        sink.callEnded(end(first, 0x41, CallOutcome::MISSED, 12));
        const auto second = ring(2000, "0302", 0x41, true);
        sink.callRang(*second);
        // An end for a PLCI that never rang, and a second end of the first.
        sink.callEnded(end(ring(1500, "0309", 0x77), 0x77, CallOutcome::ANSWERED, 1));
        sink.callEnded(end(first, 0x41, CallOutcome::ANSWERED, 3));
        const auto third = ring(3000, "0303", 0x42);
        sink.callRang(*third);
        sink.callEnded(end(second, 0x41, CallOutcome::ANSWERED, 4, 65, "21"));
        sink.callEnded(end(second, 0x41, CallOutcome::MISSED, 9));
        // A call without an id on the line, which never ends.
        sink.callRang(*ring(4000, "0304", std::nullopt));
        sink.callEnded(end(third, 0x42, CallOutcome::UNKNOWN, 600));
    }
    CallHistory history(file);
    ASSERT_TRUE(history.open(CallHistory::READ_ONLY)) << history.error();
    const auto calls = history.page({}, 10);
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].outcome, CallRecord::NONE);
    EXPECT_EQ(calls[1].outcome, CallRecord::UNKNOWN_END);
    EXPECT_EQ(calls[1].ringSeconds, 600);
    EXPECT_EQ(calls[2].number, "0302");
    EXPECT_EQ(calls[2].outcome, CallRecord::ANSWERED);
    EXPECT_EQ(calls[2].talkSeconds, 65);
    EXPECT_EQ(calls[2].answeredBy, "21");
    EXPECT_TRUE(calls[2].blocked);
    EXPECT_EQ(calls[3].outcome, CallRecord::MISSED);
    EXPECT_EQ(calls[3].ringSeconds, 12);
    EXPECT_EQ(calls[3].endedUtc, 1060);
    EXPECT_FALSE(calls[3].blocked);
    CallFilter missed;
    missed.missedOnly = true;
    EXPECT_EQ(history.count(missed), 1);
}

} // namespace
