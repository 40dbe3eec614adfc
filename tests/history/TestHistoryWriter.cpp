// The writer thread: order, the E.164 hook, hang-ups, the first start's
// import, a locked file, and a process killed in the middle of a burst.

#include "HistoryFixture.h"

#include "history/CallHistory.h"
#include "history/HistoryWriter.h"

#include <sqlite3.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The text callback may run on the writer's own thread while a test reads what was said, so both
// sides go through one mutex.
class HistoryWriterTest : public HistoryFixture {
protected:
    // The callback holds a pointer to the fixture, so a writer that was given it must be gone
    // before the fixture is.
    HistoryWriter::Say collect() {
        return [this](const std::string& text) {
            std::lock_guard guard(saidLock);
            said.push_back(text);
        };
    }
    std::vector<std::string> saidSoFar() {
        std::lock_guard guard(saidLock);
        return said;
    }
    // Counts through a connection of its own, so the result is what reached the file and not what
    // a writer still holds. A file that cannot be opened gives -1, which no count of rows can
    // equal.
    std::int64_t stored() {
        CallHistory reader(file);
        return reader.open(CallHistory::READ_ONLY) ? reader.count({}) : -1;
    }

    std::mutex saidLock;
    std::vector<std::string> said;
};

TEST_F(HistoryWriterTest, StoresInOrderWithE164AndHangUps) {
    std::vector<std::string> asked;
    {
        // The block ends the writer before anything is checked. That is why asked needs no lock of
        // its own, whichever thread runs the hook.
        HistoryWriter writer(
            file, "", collect(),
            [&](const std::string& number, std::optional<int> type) -> std::optional<std::string> {
                asked.push_back(number);
                // An empty optional also differs from 0x21, so a call without a number type gets
                // no E.164 form.
                if (type != 0x21) {
                    return std::nullopt;
                }
                // The leading 0 is dropped before the prefix goes on: "0499" becomes "+4930499".
                return "+4930" + number.substr(1);
            });
        for (int i = 0; i < 500; ++i) {
            CallRecord c =
                call(1000, "0" + std::to_string(i), "0" + std::to_string(i), CallRecord::UNKNOWN);
            c.numberType = i % 2 ? 0x21 : 0x00;
            // Three ids take turns, so each is used again and again: 0x101 belongs to calls 1, 4,
            // 7 and so on up to 496 and 499.
            c.callId = 0x100 + i % 3;
            writer.record(std::move(c));
        }
        writer.record(call(1001, "Anonymous", "", CallRecord::ANONYMOUS));
        // Each hang-up ends the latest call of its id that has not ended.
        writer.ended(0x101, 1100);
        // Call 499 already ended at 1100, so this second hang-up passes over it and ends 496, the
        // next older call with the id.
        writer.ended(0x101, 1200);
    }
    // 501 calls are recorded but 500 numbers are asked for: the anonymous call has an empty number
    // and never reaches the hook.
    EXPECT_EQ(asked.size(), 500u);
    CallHistory history(file);
    ASSERT_TRUE(history.open());
    const auto calls = history.page({}, 1000);
    ASSERT_EQ(calls.size(), 501u);
    EXPECT_EQ(calls[0].caller, "Anonymous");
    for (std::size_t i = 1; i < calls.size(); ++i) {
        // The page runs from newest to oldest, so calls[1] is number 499 and calls[500] is number
        // 0. These calls share the ring time 1000, so only the order of storing can tell them
        // apart.
        const int n = 500 - int(i);
        EXPECT_EQ(calls[i].caller, "0" + std::to_string(n));
        EXPECT_EQ(calls[i].e164.has_value(), n % 2 == 1) << n;
        const bool endsAt1100 = n == 499, endsAt1200 = n == 496;
        EXPECT_EQ(calls[i].endedUtc, endsAt1100   ? std::optional<std::int64_t>(1100)
                                     : endsAt1200 ? std::optional<std::int64_t>(1200)
                                                  : std::nullopt)
            << n;
    }
    EXPECT_EQ(calls[1].e164, "+4930499");
    EXPECT_TRUE(saidSoFar().empty());
}

TEST_F(HistoryWriterTest, FirstStartImportsTheLogOnceAndSaysSo) {
    const std::string log = (dir / "RINGTRAK.LOG").string();
    const std::string before = "Sat Jan  3 09:06:00 2026  0301234 calling Office\r\n"
                               "garbage 0301 calling x\r\n";
    // Logged by this start: stored as it rings, not read in again.
    std::ofstream(log, std::ios::binary)
        << before << "Sat Jan  3 09:07:00 2026  0309 calling Office\r\n";
    {
        // The last argument is the length of the first two lines, so the import stops just before
        // the 0309 line. Binary mode keeps the line ends as written, which makes that length a
        // true offset into the file.
        HistoryWriter writer(file, log, collect(), {}, before.size());
        writer.record(call(2000000000, "New", "1", CallRecord::UNKNOWN));
    }
    // One call comes from the log and one from record(); the garbage line shows up only in the
    // message.
    EXPECT_EQ(stored(), 2);
    EXPECT_EQ(saidSoFar(),
              (std::vector<std::string>{
                  "Call history: 1 call imported from the log, 1 line could not be read"}));
    { HistoryWriter again(file, log, collect()); }
    // The second writer is given no limit, so a repeated import would also have picked up the 0309
    // line and raised the count.
    EXPECT_EQ(stored(), 2);
    EXPECT_EQ(saidSoFar().size(), 1u);
}

TEST_F(HistoryWriterTest, ALockedFileCostsTheCallsButNeverTheCaller) {
    {
        // Made and closed first, so the lock below falls on a finished database and the failure
        // comes from the lock alone.
        CallHistory create(file);
        ASSERT_TRUE(create.open());
    }
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
    // An exclusive transaction keeps other connections from writing until the COMMIT further down.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

    HistoryWriter writer(file, "", collect());
    writer.record(call(1, "A", "1", CallRecord::UNKNOWN));
    writer.record(call(2, "B", "2", CallRecord::UNKNOWN));
    // The count is read only after the flush, when the fate of both calls is settled.
    writer.flush();
    EXPECT_EQ(writer.notStored(), 2);
    const auto first = saidSoFar();
    // Two calls were lost, but the trouble is reported once.
    ASSERT_EQ(first.size(), 1u);
    EXPECT_NE(first[0].find("cannot be stored"), std::string::npos) << first[0];

    ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    // The same writer recovers once the lock is gone. The two lost calls are not tried again: the
    // file ends with one call and the count of losses stays at 2.
    writer.record(call(3, "C", "3", CallRecord::UNKNOWN));
    writer.flush();
    EXPECT_EQ(writer.notStored(), 2);
    EXPECT_EQ(stored(), 1);
}

TEST_F(HistoryWriterTest, AFileThatCannotBeMadeIsSaidOnceAndItsCallsCounted) {
    // A folder that is a file: no file can be made in it, not even by root.
    std::ofstream((dir / "folder").string()) << "a file";
    const std::string unmade = (dir / "folder" / "ringtrak.db").string();
    {
        HistoryWriter writer(unmade, "", collect());
        for (int i = 0; i < 3; ++i) {
            writer.record(call(i, "A", "1", CallRecord::UNKNOWN));
            // Flushing after each call makes three separate failures, so a message per failure
            // would show up in the texts below.
            writer.flush();
        }
        EXPECT_EQ(writer.notStored(), 3);
    }
    const auto texts = saidSoFar();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_NE(texts[0].find(unmade + " cannot be used"), std::string::npos) << texts[0];
    EXPECT_EQ(texts[1], "Call history: 3 calls could not be stored");
}

TEST_F(HistoryWriterTest, KilledInABurstKeepsEveryCommittedCall) {
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    // The fork comes before the writer is made, because a forked child keeps only the thread that
    // called fork and would have no writer thread.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // With the read end closed here, the child cannot go on writing into a pipe that nobody
        // reads if the parent goes away.
        close(report[0]);
        HistoryWriter writer(file, "", {});
        // The loop has no end of its own; the parent's kill stops it. Ring times count up from 1,
        // so a call's time is also its position.
        for (std::int64_t n = 1;; ++n) {
            writer.record(
                call(n, "Caller " + std::to_string(n), std::to_string(n), CallRecord::UNKNOWN));
            if (n % 250 == 0) {
                // Everything up to n has committed once flush returns.
                writer.flush();
                // A write this small to a pipe arrives whole or not at all, so the kill cannot
                // leave half a number for the parent.
                if (write(report[1], &n, sizeof n) != sizeof n) {
                    // _exit leaves at once, without running the parent's copied exit handlers or
                    // the rest of the test in the child.
                    _exit(1);
                }
            }
        }
    }
    // The parent must drop its own write end, or the second read loop would wait forever instead
    // of seeing the end of the pipe.
    close(report[1]);
    std::int64_t committed = 0;
    // Reports come every 250 calls, so the limit is reached at the 80th. The loop also ends if the
    // child dies early.
    for (std::int64_t n; committed < 20000 && read(report[0], &n, sizeof n) == sizeof n;) {
        committed = n;
    }
    kill(child, SIGKILL);
    // Reports written before the kill took effect count as well.
    for (std::int64_t n; read(report[0], &n, sizeof n) == sizeof n;) {
        committed = n;
    }
    int status = 0;
    // Waiting makes sure the child is gone before the file is opened, and the status shows that
    // the signal ended it.
    waitpid(child, &status, 0);
    close(report[0]);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_GE(committed, 20000);

    CallHistory history(file);
    ASSERT_TRUE(history.open()) << history.error();
    EXPECT_TRUE(history.movedAside().empty());
    EXPECT_TRUE(history.integrityOk());
    const std::int64_t count = history.count({});
    // Calls recorded after the last reported flush may have committed too, so the count can be
    // higher than the report.
    EXPECT_GE(count, committed);
    // In order and whole: the calls stored are exactly the first ones.
    const auto newest = history.page({}, 1);
    ASSERT_EQ(newest.size(), 1u);
    // With 20100 calls stored, the newest must have rung at 20100; a gap in the sequence would
    // make its time larger than the count.
    EXPECT_EQ(newest[0].rangUtc, count);
}

TEST_F(HistoryWriterTest, ADamagedFileIsMovedAsideOnceAndCallsGoOn) {
    // A run of one letter lacks the header an SQLite file starts with, so this cannot be opened as
    // a database.
    std::ofstream(file, std::ios::binary) << std::string(5000, 'j');
    {
        HistoryWriter writer(file, "", collect());
        writer.record(call(1, "A", "1", CallRecord::UNKNOWN));
    }
    const auto texts = saidSoFar();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find("moved to " + file + ".damaged-"), std::string::npos) << texts[0];
    // The call went into a new file under the old name.
    EXPECT_EQ(stored(), 1);
}

} // namespace
