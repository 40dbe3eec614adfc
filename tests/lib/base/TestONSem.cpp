/*
 * Checks the event semaphore wrapper through its life: creating or opening, posting, waiting,
 * resetting and closing. Member calls report failure in their return value and leave the system's
 * code in rc, while failing constructors throw an OVioException with a library message. Objects
 * opened by name or by handle act on one semaphore, so a post through one is seen by the others,
 * and posts add up until a reset returns and clears their number.
 */
#include "MessageFiles.h"

#include "lib/base/ONSem.h"
#include "lib/base/OVioException.h"
#include "platform/dos/Dos.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

using testing_messages::MessageDir;

// A generous limit for waits that must succeed; the condition ends them early.
constexpr ULONG watchdogMs = 30000;

TEST(ONSem, PostCountsAndReset) {
    ONSem sem;
    EXPECT_NE(sem.hev, 0u);
    EXPECT_EQ(sem.rc, NO_ERROR);
    EXPECT_EQ(sem.name.getText(), nullptr);
    EXPECT_STREQ(sem.className(), "ONSem");

    // Nothing has been posted yet, so the count is 0 and rc tells that there was nothing to reset.
    EXPECT_EQ(sem.reset(), 0u);
    EXPECT_EQ(sem.rc, ERROR_ALREADY_RESET);
    EXPECT_FALSE(sem.wait(SEM_IMMEDIATE_RETURN));
    EXPECT_EQ(sem.rc, ERROR_TIMEOUT);

    EXPECT_TRUE(sem.post());
    sem.post();
    sem.post();
    EXPECT_EQ(sem.postCount(), 3u);
    // A wait does not reset: both return at once.
    EXPECT_TRUE(sem.wait(SEM_IMMEDIATE_RETURN));
    EXPECT_TRUE(sem.wait(SEM_IMMEDIATE_RETURN));
    // The reset returns the three posts it clears, which is why the count read afterwards is 0.
    EXPECT_EQ(sem.reset(), 3u);
    EXPECT_EQ(sem.rc, NO_ERROR);
    EXPECT_EQ(sem.postCount(), 0u);
}

TEST(ONSem, InitiallyPosted) {
    ONSem sem(nullptr, ONSem::createMode, TRUE);
    EXPECT_TRUE(sem.wait(SEM_IMMEDIATE_RETURN));
    // Starting in the posted state counts as one post.
    EXPECT_EQ(sem.reset(), 1u);
}

TEST(ONSem, WaitReturnsWhenAnotherThreadPosts) {
    ONSem sem;
    std::thread poster([&] { sem.post(); });
    // The post may come before or after the wait begins. Both orders succeed, because a post stays
    // in force until a reset.
    EXPECT_TRUE(sem.wait(watchdogMs));
    // The thread uses sem by reference, so it has to end before sem is destroyed.
    poster.join();
}

TEST(ONSem, CloseClearsTheHandleWhateverTheResult) {
    ONSem sem;
    EXPECT_TRUE(sem.close());
    EXPECT_EQ(sem.hev, 0u);
    EXPECT_FALSE(sem.close()); // acts on handle 0
    EXPECT_NE(sem.rc, NO_ERROR);
    EXPECT_EQ(sem.hev, 0u);
    EXPECT_FALSE(sem.post());
}

TEST(ONSem, OtherModesHoldNoSemaphore) {
    // With mode 2 the constructor neither creates nor opens anything. It keeps the name, and the
    // request for a posted start causes no error.
    ONSem sem("\\SEM32\\LIBBASE\\UNUSED", 2, TRUE);
    EXPECT_EQ(sem.hev, 0u);
    EXPECT_EQ(sem.rc, NO_ERROR);
    EXPECT_STREQ(sem.name.getText(), "\\SEM32\\LIBBASE\\UNUSED");
}

TEST(ONSem, NamedSemaphoreOpenedByNameAndByHandle) {
    const char* name = "\\SEM32\\LIBBASE\\SHARED";
    ONSem owner(name);
    EXPECT_STREQ(owner.name.getText(), name);

    ONSem byName(name, ONSem::openMode, TRUE); // opens, then posts
    EXPECT_EQ(byName.rc, NO_ERROR);
    EXPECT_TRUE(owner.wait(SEM_IMMEDIATE_RETURN));
    EXPECT_EQ(owner.reset(), 1u);

    // Opening by handle reaches the same semaphore but leaves the object without a name.
    ONSem byHandle(owner.hev);
    EXPECT_EQ(byHandle.name.getText(), nullptr);
    byHandle.post();
    EXPECT_EQ(owner.reset(), 1u);

    // Each open holds its own reference: closing one leaves the others working.
    EXPECT_TRUE(byName.close());
    EXPECT_TRUE(byHandle.post());
    EXPECT_EQ(owner.reset(), 1u);

    // Mode 2 gives an object that holds nothing yet, so that open can be tested apart from the
    // constructors.
    ONSem reopened(nullptr, 2, FALSE);
    EXPECT_TRUE(reopened.open(name));
    EXPECT_STREQ(reopened.name.getText(), name);
    EXPECT_FALSE(reopened.open(nullptr));
    EXPECT_EQ(reopened.rc, ERROR_INVALID_NAME);
}

TEST(ONSem, FailedOpenHoldsNothing) {
    ONSem sem(nullptr, 2, FALSE);
    EXPECT_FALSE(sem.open("\\SEM32\\LIBBASE\\ABSENT"));
    EXPECT_EQ(sem.hev, 0u);
    ONSem stale;
    // The value is saved before close sets hev to 0, which gives a handle whose semaphore is gone.
    HEV gone = stale.hev;
    stale.close();
    // A failed open by handle must not leave the stale handle to be closed
    // again by the destructor.
    EXPECT_FALSE(sem.open(gone));
    EXPECT_EQ(sem.hev, 0u);
    EXPECT_EQ(sem.name.getText(), nullptr);
}

class ONSemFailures : public MessageDir {};

TEST_F(ONSemFailures, ConstructorsThrowWithTheirMessages) {
    // This object lives until the test ends, so the name is still in use when the case that
    // creates it again runs.
    ONSem taken("\\SEM32\\LIBBASE\\TAKEN");
    ONSem stale;
    HEV gone = stale.hev;
    stale.close();

    struct Case {
        const char* what;
        // Lambdas without captures convert to this plain pointer, so the stale handle has to be
        // passed as an argument, even to the cases that ignore it.
        void (*construct)(HEV);
        unsigned message;
        APIRET rc;
    } cases[] = {
        {"open with a null name", [](HEV) { ONSem s(nullptr, ONSem::openMode, FALSE); }, 127,
         ERROR_INVALID_NAME},
        {"open a missing name",
         [](HEV) { ONSem s("\\SEM32\\LIBBASE\\ABSENT", ONSem::openMode, FALSE); }, 127,
         ERROR_SEM_NOT_FOUND},
        {"create a taken name", [](HEV) { ONSem s("\\SEM32\\LIBBASE\\TAKEN"); }, 126,
         ERROR_DUPLICATE_NAME},
        {"open a stale handle", [](HEV h) { ONSem s(h); }, 125, ERROR_INVALID_HANDLE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.construct(gone);
            ADD_FAILURE() << "no exception";
        } catch (const OVioException& e) {
            EXPECT_EQ(e.errorCode, LONG(c.rc));
            // The text is the library message for the failed action combined with the system's
            // text for the code.
            EXPECT_EQ(std::string(e.text.getText()), withSystemText(c.message, c.rc));
            EXPECT_EQ(e.severity, 1);
        }
    }
}

} // namespace
