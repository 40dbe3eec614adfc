// Memory objects: commit and decommit really change the pages, and the table
// of objects turns bad addresses and ranges away.
#include "platform/dos/Dos.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Address of page n, counted from 0. There is no range check, which lets tests form addresses just
// past an object: page 3 of a three-page object is its end.
char* page(void* base, int n) {
    return static_cast<char*>(base) + n * DOS_PAGE_SIZE;
}

} // namespace

TEST(DosMemory, DecommittedPagesComeBackEmpty) {
    void* base = nullptr;
    // Without PAG_COMMIT this only reserves the address range. The pages have to be committed
    // before they are touched.
    ASSERT_EQ(DosAllocMem(&base, 3 * DOS_PAGE_SIZE, PAG_READ | PAG_WRITE), NO_ERROR);
    ASSERT_EQ(DosSetMem(page(base, 0), 2 * DOS_PAGE_SIZE, PAG_COMMIT | PAG_DEFAULT), NO_ERROR);
    // A pattern other than zero, so that contents which survive the decommit can be told from a
    // fresh page.
    std::memset(page(base, 0), 0x5A, 2 * DOS_PAGE_SIZE);

    ASSERT_EQ(DosSetMem(page(base, 1), DOS_PAGE_SIZE, PAG_DECOMMIT), NO_ERROR);
    ASSERT_EQ(DosSetMem(page(base, 1), DOS_PAGE_SIZE, PAG_COMMIT | PAG_DEFAULT), NO_ERROR);
    // The first and last byte show that the whole page came back as zeros and not just its start.
    EXPECT_EQ(page(base, 1)[0], 0);
    EXPECT_EQ(page(base, 1)[DOS_PAGE_SIZE - 1], 0);
    EXPECT_EQ(page(base, 0)[DOS_PAGE_SIZE - 1], 0x5A) << "the page before is untouched";
    EXPECT_EQ(DosFreeMem(base), NO_ERROR);
}

TEST(DosMemory, CommittedAtOnceAndRoundedToPages) {
    void* base = nullptr;
    // 5000 bytes are two pages, both committed and writable.
    ASSERT_EQ(DosAllocMem(&base, 5000, PAG_READ | PAG_WRITE | PAG_COMMIT | OBJ_TILE), NO_ERROR);
    // Writes 8192 bytes, more than the 5000 asked for; it would fault if the size were not rounded
    // up or the second page were not committed.
    std::memset(base, 1, 2 * DOS_PAGE_SIZE);
    EXPECT_EQ(DosSetMem(page(base, 1), 1, PAG_DECOMMIT), NO_ERROR);
    // Page 2 is the first address after the rounded object, so it belongs to no object even for a
    // single byte.
    EXPECT_EQ(DosSetMem(page(base, 2), 1, PAG_COMMIT | PAG_DEFAULT), ERROR_INVALID_ADDRESS);
    EXPECT_EQ(DosFreeMem(base), NO_ERROR);
}

// Commits and decommits in steps that are not whole pages: a page shared by
// two steps is committed by the first and released by neither half alone.
TEST(DosMemory, StepsThatAreNotWholePagesShareAPage) {
    void* base = nullptr;
    ASSERT_EQ(DosAllocMem(&base, 4 * DOS_PAGE_SIZE, PAG_READ | PAG_WRITE), NO_ERROR);
    char* p = static_cast<char*>(base);
    // A commit covers each page its range touches: 5000 bytes from the start give pages 0 and 1,
    // that is [0, 8192).
    ASSERT_EQ(DosSetMem(p, 5000, PAG_COMMIT | PAG_DEFAULT), NO_ERROR);
    std::memset(p, 0x11, 5000);
    // This range is [5000, 9096) and touches pages 1 and 2. Page 1 is already committed and must
    // not be cleared, since bytes 4096 to 4999 belong to the first step.
    ASSERT_EQ(DosSetMem(p + 5000, 4096, PAG_COMMIT | PAG_DEFAULT), NO_ERROR);
    EXPECT_EQ(p[4999], 0x11) << "the shared page kept its contents";
    std::memset(p + 5000, 0x22, 4096);

    // No page lies wholly inside [5000, 9096): nothing is released.
    ASSERT_EQ(DosSetMem(p + 5000, 4096, PAG_DECOMMIT), NO_ERROR);
    EXPECT_EQ(p[4999], 0x11);
    // Byte 9095 is the last one of the second step and lies in page 2, which the range covered
    // only in part.
    EXPECT_EQ(p[9095], 0x22);
    // Pages 1 and 2 lie inside [4096, 12288) and go; page 0 stays.
    ASSERT_EQ(DosSetMem(p + DOS_PAGE_SIZE, 2 * DOS_PAGE_SIZE, PAG_DECOMMIT), NO_ERROR);
    EXPECT_EQ(p[4095], 0x11);
    // One byte is enough to commit the whole of page 1. Byte 4999 lies 903 bytes into that page
    // and now reads zero, so the old 0x11 is really gone.
    ASSERT_EQ(DosSetMem(p + DOS_PAGE_SIZE, 1, PAG_COMMIT | PAG_DEFAULT), NO_ERROR);
    EXPECT_EQ(p[4999], 0);
    EXPECT_EQ(DosFreeMem(base), NO_ERROR);
}

TEST(DosMemoryDeathTest, PagesWithoutAccessReallyHaveNone) {
    // In this style the test program is started again for each death check. The faulting statement
    // runs in that child process, so the test itself goes on afterwards with its own memory
    // unchanged.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    void* base = nullptr;
    ASSERT_EQ(DosAllocMem(&base, 2 * DOS_PAGE_SIZE, PAG_READ | PAG_WRITE | PAG_COMMIT), NO_ERROR);
    ASSERT_EQ(DosSetMem(page(base, 1), DOS_PAGE_SIZE, PAG_DECOMMIT), NO_ERROR);
    // volatile keeps the compiler from dropping a store whose result nobody reads.
    EXPECT_DEATH(*reinterpret_cast<volatile char*>(page(base, 1)) = 1, "");

    void* readOnly = nullptr;
    ASSERT_EQ(DosAllocMem(&readOnly, DOS_PAGE_SIZE, PAG_READ | PAG_COMMIT), NO_ERROR);
    // A committed read-only page can be read and starts out as zero; only the write below may
    // fault.
    EXPECT_EQ(*static_cast<volatile char*>(readOnly), 0);
    EXPECT_DEATH(*static_cast<volatile char*>(readOnly) = 1, "");
    // Rights alone change what committed pages allow.
    ASSERT_EQ(DosSetMem(readOnly, DOS_PAGE_SIZE, PAG_READ | PAG_WRITE), NO_ERROR);
    *static_cast<volatile char*>(readOnly) = 1;
    EXPECT_EQ(DosFreeMem(readOnly), NO_ERROR);
    EXPECT_EQ(DosFreeMem(base), NO_ERROR);
}

TEST(DosMemory, BadArgumentsChangeNothing) {
    void* base = nullptr;
    // An access right is required, so PAG_COMMIT alone is refused, and so is an unknown flag.
    // PAG_GUARD gets its own answer, not supported.
    struct Alloc {
        ULONG size, flags;
        APIRET rc;
    } allocs[] = {
        {0, PAG_READ, ERROR_INVALID_PARAMETER},
        {DOS_PAGE_SIZE, PAG_COMMIT, ERROR_INVALID_PARAMETER},
        {DOS_PAGE_SIZE, PAG_READ | 0x1000, ERROR_INVALID_PARAMETER},
        {DOS_PAGE_SIZE, PAG_READ | PAG_GUARD, ERROR_NOT_SUPPORTED},
    };
    for (const Alloc& a : allocs)
        EXPECT_EQ(DosAllocMem(&base, a.size, a.flags), a.rc) << a.size << " " << a.flags;
    EXPECT_EQ(DosAllocMem(nullptr, DOS_PAGE_SIZE, PAG_READ), ERROR_INVALID_PARAMETER);

    // Page 0 committed, pages 1 and 2 reserved.
    ASSERT_EQ(DosAllocMem(&base, 3 * DOS_PAGE_SIZE, PAG_READ | PAG_WRITE), NO_ERROR);
    ASSERT_EQ(DosSetMem(base, DOS_PAGE_SIZE, PAG_COMMIT | PAG_DEFAULT), NO_ERROR);
    page(base, 0)[0] = 7;
    // A local variable: a valid address that no memory object contains.
    int outside = 0;
    // The first range covers committed page 0 and reserved page 1, and changing rights needs both
    // committed. The second starts in the last page and runs one page past the end. The others
    // combine flags that contradict each other or are incomplete, or give no size.
    struct Set {
        void* at;
        ULONG size, flags;
        APIRET rc;
    } sets[] = {
        {base, 2 * DOS_PAGE_SIZE, PAG_READ, ERROR_ACCESS_DENIED},
        {page(base, 2), 2 * DOS_PAGE_SIZE, PAG_COMMIT | PAG_DEFAULT, ERROR_INVALID_ADDRESS},
        {&outside, DOS_PAGE_SIZE, PAG_COMMIT | PAG_DEFAULT, ERROR_INVALID_ADDRESS},
        {page(base, 1), DOS_PAGE_SIZE, PAG_COMMIT | PAG_DECOMMIT, ERROR_INVALID_PARAMETER},
        {page(base, 1), DOS_PAGE_SIZE, PAG_DEFAULT, ERROR_INVALID_PARAMETER},
        {page(base, 1), DOS_PAGE_SIZE, PAG_COMMIT, ERROR_INVALID_PARAMETER},
        {page(base, 1), 0, PAG_COMMIT | PAG_DEFAULT, ERROR_INVALID_PARAMETER},
    };
    for (const Set& s : sets)
        EXPECT_EQ(DosSetMem(s.at, s.size, s.flags), s.rc) << s.size << " " << s.flags;
    // The refusals above must be complete: the first one included page 0, which has to keep both
    // its contents and its rights.
    EXPECT_EQ(page(base, 0)[0], 7);
    page(base, 0)[0] = 8; // a refused change of rights left the page writable

    // Only the address that the allocation returned frees an object; one inside it is refused and
    // the object stays.
    EXPECT_EQ(DosFreeMem(page(base, 1)), ERROR_INVALID_ADDRESS);
    EXPECT_EQ(DosFreeMem(&outside), ERROR_INVALID_ADDRESS);
    EXPECT_EQ(DosFreeMem(base), NO_ERROR);
    // The first free removed the object from the table, so neither a second free nor a commit
    // finds it.
    EXPECT_EQ(DosFreeMem(base), ERROR_INVALID_ADDRESS);
    EXPECT_EQ(DosSetMem(base, DOS_PAGE_SIZE, PAG_COMMIT | PAG_DEFAULT), ERROR_INVALID_ADDRESS);
}
