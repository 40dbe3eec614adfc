// The writer thread: order, the E.164 hook, hang-ups, the first start's
// import, a locked file, and a process killed in the middle of a burst.

#include "HistoryFixture.h"

#include "history/CallHistory.h"
#include "history/HistoryWriter.h"

#include <sqlite3.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <malloc.h>
#include <mutex>
#include <thread>
#include <vector>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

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

    // Waits, with a generous limit, until something said holds `part`.
    bool waitForSaid(const std::string& part) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < until) {
            for (const std::string& text : saidSoFar()) {
                if (text.find(part) != std::string::npos) {
                    return true;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    std::mutex saidLock;
    std::vector<std::string> said;
};

TEST_F(HistoryWriterTest, StoresInOrderWithE164AndHangUps) {
    std::vector<std::string> asked;
    {
        HistoryWriter writer(
            file, "", collect(),
            [&](const std::string& number, std::optional<int> type) -> std::optional<std::string> {
                asked.push_back(number);
                if (type != 0x21) {
                    return std::nullopt;
                }
                return "+4930" + number.substr(1);
            });
        std::vector<HistoryWriter::Ticket> tickets;
        for (int i = 0; i < 500; ++i) {
            CallRecord c =
                call(1000, "0" + std::to_string(i), "0" + std::to_string(i), CallRecord::UNKNOWN);
            c.numberType = i % 2 ? 0x21 : 0x00;
            c.callId = 0x100 + i % 3;
            tickets.push_back(writer.record(std::move(c)));
        }
        writer.record(call(1001, "Anonymous", "", CallRecord::ANONYMOUS));
        // Each end reaches the call of its ticket, once.
        writer.ended(tickets[499], {1100, CallRecord::MISSED, 100, {}, {}});
        writer.ended(tickets[496], {1200, CallRecord::ANSWERED, 5, 195, "21"});
        writer.ended(tickets[499], {1300, CallRecord::ANSWERED, 5, 195, "22"});
    }
    EXPECT_EQ(asked.size(), 500u);
    CallHistory history(file);
    ASSERT_TRUE(history.open());
    const auto calls = history.page({}, 1000);
    ASSERT_EQ(calls.size(), 501u);
    EXPECT_EQ(calls[0].caller, "Anonymous");
    for (std::size_t i = 1; i < calls.size(); ++i) {
        const int n = 500 - int(i);
        EXPECT_EQ(calls[i].caller, "0" + std::to_string(n));
        EXPECT_EQ(calls[i].e164.has_value(), n % 2 == 1) << n;
        const bool endsAt1100 = n == 499, endsAt1200 = n == 496;
        EXPECT_EQ(calls[i].endedUtc, endsAt1100   ? std::optional<std::int64_t>(1100)
                                     : endsAt1200 ? std::optional<std::int64_t>(1200)
                                                  : std::nullopt)
            << n;
        EXPECT_EQ(calls[i].outcome, endsAt1100   ? CallRecord::MISSED
                                    : endsAt1200 ? CallRecord::ANSWERED
                                                 : CallRecord::NONE)
            << n;
    }
    EXPECT_EQ(calls[1].answeredBy, std::nullopt);
    EXPECT_EQ(calls[4].answeredBy, "21");
    EXPECT_EQ(calls[4].talkSeconds, 195);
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

// Calls rung and hung up one after another while the writer is held up
// reach the file as one transaction, not two per call: the journal holds
// the pages of one batch, not of two thousand commits.
TEST_F(HistoryWriterTest, CallsAndTheirHangUpsGoInOneTransaction) {
    HistoryWriter writer(file, "", collect());
    CallRecord first = call(1, "First", "1", CallRecord::UNKNOWN);
    first.callId = 0x101;
    const HistoryWriter::Ticket firstTicket = writer.record(std::move(first));
    writer.flush();
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    for (int i = 0; i < 1000; ++i) {
        CallRecord c = call(10 + i, "Caller " + std::to_string(i), std::to_string(1000 + i),
                            CallRecord::UNKNOWN);
        c.callId = 0x101 + i % 2;
        writer.ended(writer.record(std::move(c)), {5000 + i, CallRecord::MISSED, 3, {}, {}});
    }
    // The end of the call stored before the batch, and of a call never
    // handed over.
    writer.ended(firstTicket, {9999, CallRecord::UNKNOWN_END, 9998, {}, {}});
    writer.ended(firstTicket + 5000, {9999, CallRecord::MISSED, 1, {}, {}});
    ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    writer.flush();
    EXPECT_EQ(writer.notStored(), 0);
    EXPECT_TRUE(saidSoFar().empty());
    // Ten transactions of a few pages each would fill a few dozen pages;
    // two thousand fill the journal to its checkpoint, a thousand pages.
    std::error_code ec;
    const auto journal = fs::file_size(file + "-wal", ec);
    EXPECT_LT(journal, 200u * 4096u) << "the journal holds more than one batch's pages";

    CallHistory history(file);
    ASSERT_TRUE(history.open(CallHistory::READ_ONLY));
    const auto calls = history.page({}, 2000);
    ASSERT_EQ(calls.size(), 1001u);
    for (std::size_t i = 0; i + 1 < calls.size(); ++i) {
        EXPECT_EQ(calls[i].endedUtc, 5000 + 999 - std::int64_t(i)) << i;
        EXPECT_EQ(calls[i].outcome, CallRecord::MISSED) << i;
    }
    EXPECT_EQ(calls.back().endedUtc, 9999);
    EXPECT_EQ(calls.back().outcome, CallRecord::UNKNOWN_END);
}

// A burst's batches keep the cache, which grows with every page they touch;
// once it is released, the memory goes back to the system, not only to the
// writer thread's heap, where a program that goes on taking single calls
// would hold it for good.
TEST_F(HistoryWriterTest, TheMemoryOfABurstsCacheGoesBackToTheSystem) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's allocator keeps accounts of its own";
#endif
    // Resident memory that malloc holds free: what a release without more
    // leaves behind.
    auto residentFree = [] {
        std::ifstream status("/proc/self/status");
        long anon = 0;
        for (std::string key; status >> key;) {
            if (key == "RssAnon:") {
                status >> anon;
                break;
            }
        }
        return anon * 1024 - static_cast<long>(mallinfo2().uordblks);
    };
    HistoryWriter writer(file, "", collect());
    writer.record(call(1, "First", "1", CallRecord::UNKNOWN));
    writer.flush();
    const long before = residentFree();
    // Held up by another program, the writer finds the whole burst waiting.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    for (int i = 0; i < int(HistoryWriter::MAX_BATCH); ++i) {
        writer.record(call(10 + i, "Caller number " + std::to_string(i),
                           std::to_string(4930100000 + i * 7919), CallRecord::UNKNOWN));
    }
    ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    writer.flush();
    EXPECT_EQ(stored(), 1 + std::int64_t(HistoryWriter::MAX_BATCH));
    // Kept, the cache of this burst holds about 4 MB; what is left is the
    // heaps' own bookkeeping and pages shared with what is still in use.
    constexpr long LEFT = 1536 * 1024;
    long after = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    do {
        after = residentFree();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (after - before > LEFT && std::chrono::steady_clock::now() < until);
    EXPECT_LE(after - before, LEFT) << "bytes freed and still resident";
}

// What comes while the queue is full is not stored, and is counted and said;
// a call not stored has no ticket, so its end ends no other call.
TEST_F(HistoryWriterTest, WhatFindsTheQueueFullIsCountedAndSaid) {
    HistoryWriter writer(file, "", collect());
    writer.record(call(1, "First", "1", CallRecord::UNKNOWN));
    writer.flush();
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    const int rung = int(HistoryWriter::MAX_QUEUE + HistoryWriter::MAX_BATCH) + 3000;
    HistoryWriter::Ticket held = HistoryWriter::NO_TICKET, dropped = HistoryWriter::NO_TICKET;
    for (int i = 0; i < rung; ++i) {
        CallRecord c = call(10 + i, "C", "2", CallRecord::UNKNOWN);
        // The first batch and the full queue hold call 20000; the last one
        // finds the queue full.
        if (i == int(HistoryWriter::MAX_QUEUE) || i == rung - 1) {
            c.callId = 88;
        }
        const HistoryWriter::Ticket ticket = writer.record(std::move(c));
        if (i == int(HistoryWriter::MAX_QUEUE)) {
            held = ticket;
        } else if (i == rung - 1) {
            dropped = ticket;
        }
    }
    EXPECT_NE(held, HistoryWriter::NO_TICKET);
    EXPECT_EQ(dropped, HistoryWriter::NO_TICKET);
    // An end that finds the queue full.
    writer.ended(held, {99, CallRecord::MISSED, 1, {}, {}});
    ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    writer.flush();
    writer.ended(dropped, {100, CallRecord::MISSED, 1, {}, {}});
    writer.flush();
    // Never in silence: every call is stored or counted.
    EXPECT_GE(writer.notStored(), 3000);
    EXPECT_EQ(stored() - 1 + writer.notStored(), rung);
    ASSERT_TRUE(waitForSaid(" were waiting to be stored, and were not stored"));
    ASSERT_TRUE(waitForSaid("1 hang-up not stored (the queue was full)"));
    CallHistory history(file);
    ASSERT_TRUE(history.open(CallHistory::READ_ONLY));
    CallFilter stored88;
    stored88.since = 10 + std::int64_t(HistoryWriter::MAX_QUEUE);
    stored88.until = *stored88.since + 1;
    const auto calls = history.page(stored88, 10);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].callId, 88);
    EXPECT_FALSE(calls[0].endedUtc) << "ended by the end of a call not stored";
}

// Deleted while the program runs: noticed even without a call, and the next
// calls go to a new file. Truncated: kept aside as damaged.
TEST_F(HistoryWriterTest, AFileDeletedOrTruncatedUnderTheWriterIsNoticedAndSaid) {
    HistoryWriter writer(file, "", collect(), {}, UINT64_MAX, std::chrono::milliseconds(20));
    CallRecord a = call(1, "A", "1", CallRecord::UNKNOWN);
    a.callId = 0x41;
    const HistoryWriter::Ticket ringing = writer.record(a);
    writer.flush();
    fs::remove(file);
    ASSERT_TRUE(
        waitForSaid(file + " was deleted while RingTrak was running; a new one was started"))
        << ::testing::PrintToString(saidSoFar());
    // In the new file B has the key A had, and rang when A did: A's end,
    // which belongs to the file that is gone, must not become B's.
    a.caller = "B";
    writer.record(a);
    writer.flush();
    writer.ended(ringing, {5, CallRecord::MISSED, 4, {}, {}});
    writer.flush();
    EXPECT_EQ(stored(), 1);
    {
        CallHistory reader(file);
        ASSERT_TRUE(reader.open(CallHistory::READ_ONLY));
        const auto calls = reader.page({}, 10);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].outcome, CallRecord::NONE) << "another file's call ended it";
    }

    {
        // Folded into the file, so that the file holds the calls' pages.
        std::vector<CallRecord> calls;
        for (int i = 0; i < 2000; ++i) {
            calls.push_back(call(10 + i, "Caller " + std::to_string(i), "3", CallRecord::UNKNOWN));
        }
        CallHistory other(file);
        ASSERT_TRUE(other.open());
        ASSERT_TRUE(other.store(calls));
    }
    writer.record(call(3000, "C", "4", CallRecord::UNKNOWN));
    writer.flush();
    ASSERT_EQ(stored(), 2002);
    fs::resize_file(file, fs::file_size(file) / 2);
    writer.record(call(3001, "D", "5", CallRecord::UNKNOWN));
    writer.flush();
    ASSERT_TRUE(waitForSaid(file + " was truncated while RingTrak was running; it was moved to " +
                            file + ".damaged-"))
        << ::testing::PrintToString(saidSoFar());
    EXPECT_EQ(stored(), 1);
    EXPECT_EQ(writer.notStored(), 0);
}

// A history on a file system mounted read-only at the start is stored in
// once it can be written, without a restart and without another call.
TEST_F(HistoryWriterTest, AReadOnlyFileSystemIsTriedAgainLater) {
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(report[0]);
        auto tell = [&](const std::string& text) {
            if (write(report[1], text.data(), text.size()) < 0) {
                _exit(3);
            }
        };
        // A mount of our own, in a mount namespace of our own.
        if (unshare(getuid() == 0 ? CLONE_NEWNS : CLONE_NEWUSER | CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            tell("no mount namespace: " + std::string(strerror(errno)));
            _exit(77);
        }
        const std::string mounted = (dir / "ro").string();
        fs::create_directory(mounted);
        if (mount("tmpfs", mounted.c_str(), "tmpfs", 0, "size=8m") != 0) {
            tell("no tmpfs: " + std::string(strerror(errno)));
            _exit(77);
        }
        const std::string db = mounted + "/ringtrak.db";
        {
            CallHistory made(db);
            std::vector<CallRecord> calls{call(1, "A", "1", CallRecord::UNKNOWN)};
            if (!made.open() || !made.store(calls)) {
                tell("cannot make the history");
                _exit(1);
            }
        }
        if (mount(nullptr, mounted.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
            tell("cannot remount read-only: " + std::string(strerror(errno)));
            _exit(77);
        }
        std::mutex textsLock;
        std::vector<std::string> texts;
        {
            HistoryWriter writer(
                db, "",
                [&](const std::string& text) {
                    std::lock_guard guard(textsLock);
                    texts.push_back(text);
                },
                {}, UINT64_MAX, std::chrono::milliseconds(20));
            writer.record(call(2, "B", "2", CallRecord::UNKNOWN));
            writer.flush();
            if (writer.notStored() != 1) {
                tell("stored on a read-only file system");
                _exit(1);
            }
            if (mount(nullptr, mounted.c_str(), nullptr, MS_REMOUNT, nullptr) != 0) {
                tell("cannot remount writable");
                _exit(77);
            }
            bool again = false;
            for (int i = 0; i < 2000 && !again; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                std::lock_guard guard(textsLock);
                again = !texts.empty() && texts.back().find("storing again") != std::string::npos;
            }
            writer.record(call(3, "C", "3", CallRecord::UNKNOWN));
            writer.flush();
            if (!again || writer.notStored() != 1) {
                tell("not tried again");
            }
        }
        CallHistory reader(db);
        const std::int64_t n = reader.open(CallHistory::READ_ONLY) ? reader.count({}) : -1;
        for (const std::string& text : texts) {
            tell(text + "\n");
        }
        _exit(n == 2 ? 0 : 1);
    }
    close(report[1]);
    std::string told;
    char buffer[4096];
    for (ssize_t n; (n = read(report[0], buffer, sizeof buffer)) > 0;) {
        told.append(buffer, std::size_t(n));
    }
    close(report[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << told;
    if (WEXITSTATUS(status) == 77) {
        GTEST_SKIP() << "a read-only file system cannot be had here: " << told;
    }
    EXPECT_EQ(WEXITSTATUS(status), 0) << told;
    EXPECT_NE(told.find("read-only"), std::string::npos) << told;
    EXPECT_NE(told.find("1 call could not be stored; storing again in "), std::string::npos)
        << told;
}

} // namespace
