/*
 * Exercises a buffer that reserves a range of memory and commits or gives back parts of it, using
 * real memory from the Dos layer. The tests write to the committed bytes as well as asking for the
 * counts, so a wrong commit would crash or show stale contents. Failures are caught as exceptions
 * and compared by text, code and severity. The texts depend on the message files that the fixture
 * makes current.
 */
#include "MessageFiles.h"

#include "lib/base/OBuffer.h"
#include "lib/base/OVioException.h"
#include "platform/dos/Dos.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>

namespace {

using testing_messages::MessageDir;

constexpr ULONG readWrite = PAG_READ | PAG_WRITE;
constexpr ULONG capiFlags = PAG_READ | PAG_WRITE | PAG_COMMIT | OBJ_TILE; // 0x53

// The exception a step throws; fails the test when it throws none.
OVioException failureOf(const std::function<void()>& step) {
    try {
        step();
    } catch (const OVioException& e) {
        // Returned by value, so the exception outlives the handler and can be examined by the
        // test.
        return e;
    }
    ADD_FAILURE() << "no exception";
    // ADD_FAILURE records the failure but does not leave the function, so something must still be
    // returned.
    return OVioException(nullptr);
}

// A null text becomes an empty string, because a std::string must not be built from a null
// pointer.
std::string textOf(const OException& e) {
    return e.text.getText() ? e.text.getText() : "";
}

// With the fixture's files, library message 20 reads "L20" and a system text is "S", the code and
// its insert in brackets.
class OBufferTest : public MessageDir {};

TEST_F(OBufferTest, Construction) {
    // The largest size accepted: one byte more is refused with message 20 in the table below.
    OBuffer capi(65536, capiFlags);
    EXPECT_EQ(capiFlags, 0x53u);
    EXPECT_NE(capi.getBase(), nullptr);
    EXPECT_EQ(capi.getSize(), 65536u);
    EXPECT_EQ(capi.getCommitted(), 65536u);
    // Committed at once means usable at once, to the last byte.
    std::memset(capi.getBase(), 0xA5, 65536);
    EXPECT_STREQ(capi.className(), "OBuffer");

    // Without PAG_COMMIT the range has an address, but none of it is committed yet. 4096 is also
    // the smallest size accepted.
    OBuffer reserved(4096, readWrite);
    EXPECT_EQ(reserved.getCommitted(), 0u);
    EXPECT_NE(reserved.getBase(), nullptr);

    struct Case {
        ULONG size;
        ULONG flags;
        std::string text;
        LONG errorCode;
    } cases[] = {
        {65537, capiFlags, "L20", 0},
        {4095, readWrite, "L21", 0},
        // No access rights: the system refuses, and its text carries ours.
        {4096, PAG_COMMIT, "", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        OVioException e = failureOf([&] { OBuffer b(c.size, c.flags); });
        // The -1 in the table is only a mark for a refusal by the system, whose code is taken from
        // the exception instead.
        if (c.errorCode < 0) {
            EXPECT_NE(e.errorCode, 0);
            // Library message 22 is the insert of the system's text, so the two nest.
            EXPECT_EQ(textOf(e), "S" + std::to_string(e.errorCode) + "[L22]");
        } else {
            EXPECT_EQ(textOf(e), c.text);
            EXPECT_EQ(e.errorCode, c.errorCode);
        }
        EXPECT_EQ(e.severity, 1);
    }
}

TEST_F(OBufferTest, CommitAndDecommitInSteps) {
    OBuffer buffer(16384, readWrite);
    auto* bytes = static_cast<unsigned char*>(buffer.getBase());
    buffer.commit(4096);
    buffer.commit(4096);
    EXPECT_EQ(buffer.getCommitted(), 8192u);
    std::memset(bytes, 1, 8192); // the first two pages are usable
    // Pages are given back from the end, so the first page keeps its contents.
    buffer.decommit(4096);
    EXPECT_EQ(buffer.getCommitted(), 4096u);
    EXPECT_EQ(bytes[4095], 1);
    buffer.commit(4096); // the second page again, its contents lost
    EXPECT_EQ(bytes[4096], 0);
}

TEST_F(OBufferTest, SizesBetweenPagesCountBytesAndCommitWholePages) {
    OBuffer buffer(16384, readWrite);
    auto* bytes = static_cast<unsigned char*>(buffer.getBase());
    buffer.commit(5000); // two pages
    bytes[0] = 9;
    bytes[8191] = 7;
    buffer.commit(4096); // ends inside the third page
    // 5000 + 4096 = 9096 bytes, which ends in the page from 8192 to 12287, so that whole page
    // becomes usable.
    EXPECT_EQ(buffer.getCommitted(), 9096u);
    bytes[12287] = 7;
    buffer.decommit(4096); // back to 5000: the third page goes, the second stays
    EXPECT_EQ(buffer.getCommitted(), 5000u);
    EXPECT_EQ(bytes[8191], 7);
    buffer.decommit(4096);
    // 5000 - 4096 leaves 904 bytes. They end in the first page, so the second page goes now.
    EXPECT_EQ(buffer.getCommitted(), 904u);
    EXPECT_EQ(bytes[0], 9); // the first page holds byte 903 and stays
}

TEST_F(OBufferTest, RefusedStepsChangeNothing) {
    struct Case {
        const char* what;
        ULONG initialCommit;
        std::function<void(OBuffer&)> step;
        const char* text;
        LONG severity;
    } cases[] = {
        {"commit beyond the size", 12288, [](OBuffer& b) { b.commit(8192); },
         "OBuffer is smaller than requested commit.", 1},
        {"decommit more than committed", 4096, [](OBuffer& b) { b.decommit(8192); },
         "OBuffer is smaller than requested decommit.", 1},
        {"commit below a page", 0, [](OBuffer& b) { b.commit(100); },
         "At least OBuffer::PAGESIZE must be requested.", 1},
        {"decommit below a page", 4096, [](OBuffer& b) { b.decommit(4095); },
         "At least OBuffer::PAGESIZE must be requested.", 1},
        {"commit after release", 4096,
         [](OBuffer& b) {
             b.release();
             b.commit(4096);
         },
         "OBuffer, invalid object.", 2},
        {"decommit after release", 4096,
         [](OBuffer& b) {
             b.release();
             b.decommit(4096);
         },
         "OBuffer, invalid object.", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a new buffer of four pages. In the first, 12288 bytes are committed and
        // 8192 more would make 20480, beyond the 16384 reserved.
        OBuffer buffer(16384, readWrite);
        if (c.initialCommit)
            buffer.commit(c.initialCommit);
        ULONG before = buffer.getBase() ? buffer.getCommitted() : 0;
        OVioException e = failureOf([&] { c.step(buffer); });
        EXPECT_EQ(textOf(e), c.text);
        EXPECT_EQ(e.severity, c.severity);
        EXPECT_EQ(e.errorCode, 0);
        // The two release cases leave no base address, so there is no committed size to compare.
        if (buffer.getBase()) {
            EXPECT_EQ(buffer.getCommitted(), before);
        }
    }
}

TEST_F(OBufferTest, ReleaseOnceAndAFailingReleaseInTheDestructor) {
    {
        OBuffer buffer(4096, readWrite | PAG_COMMIT);
        buffer.release();
        EXPECT_EQ(buffer.getBase(), nullptr);
        buffer.release(); // nothing left to do
    }

    // On the heap, so the destructor runs exactly where std::cerr is being captured.
    auto* buffer = new OBuffer(4096, readWrite | PAG_COMMIT);
    // Freed behind the object's back: its own release must fail.
    ASSERT_EQ(DosFreeMem(buffer->getBase()), NO_ERROR);
    std::ostringstream captured;
    std::streambuf* old = std::cerr.rdbuf(captured.rdbuf());
    // The destructor reports the failed release on standard error instead of letting the exception
    // out.
    EXPECT_NO_THROW(delete buffer);
    std::cerr.rdbuf(old);
    EXPECT_NE(captured.str().find("DosFreeMem failed."), std::string::npos);

    OBuffer again(4096, readWrite | PAG_COMMIT);
    ASSERT_EQ(DosFreeMem(again.getBase()), NO_ERROR);
    // Called directly, the same failure does reach the caller as an exception.
    OVioException e = failureOf([&] { again.release(); });
    EXPECT_EQ(textOf(e), "DosFreeMem failed.");
    EXPECT_EQ(e.errorCode, LONG(ERROR_INVALID_ADDRESS));
    // The base is cleared even though the release failed, so the destructor finds nothing left to
    // free and does not fail a second time.
    EXPECT_EQ(again.getBase(), nullptr);
}

} // namespace
