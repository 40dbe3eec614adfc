// The application objects: arguments, the current application, and which
// quit hook the message loop asks for each kind of WM_QUIT.

#include "LibPmFixture.h"
#include "RecordingFrame.h"

#include "lib/base/OVioException.h"

#include <string>
#include <vector>

using namespace libpm;

namespace {

// Checks what an `OApp` offers from construction on and how its message loop ends. The tests build
// their own applications, because being current depends on which one was constructed first and
// whether it still lives. `HookedApp` notes each quit hook that `run()` asks and agrees to keep
// running at most once, so a later WM_QUIT can end the loop. This helper copies a list through its
// first/next cursor, which stops at null.
std::vector<std::string> texts(List<OString>& list) {
    std::vector<std::string> out;
    for (OString* s = list.first(); s; s = list.next())
        out.push_back(s->getText());
    return out;
}

// `dir` is declared before `messages` because members are initialised in that order and `messages`
// takes the directory. No application is made here, so a test can also look at the state without
// one.
class Messages : public ::testing::Test {
protected:
    TempDir dir;
    LibraryMessages messages{dir};
};

TEST_F(Messages, ArgumentsWithoutTheProgramName) {
    struct Case {
        std::vector<std::string> argv;
        std::vector<std::string> expected;
    } cases[] = {
        {{"ringtrak"}, {}},
        {{"ringtrak", "a", "b"}, {"a", "b"}},
    };
    for (Case& c : cases) {
        // The pointers lead into the strings of the case, which outlive `app`. That needs writable
        // characters, so the loop takes its cases by non-const reference.
        std::vector<char*> argv;
        for (std::string& a : c.argv)
            argv.push_back(a.data());
        OApp app(static_cast<int>(argv.size()), argv.data(), 10);
        EXPECT_EQ(texts(app.argumentList()), c.expected);
        ASSERT_NE(app.modulePath(), nullptr);
        // The path names the running test program, not the "ringtrak" passed as `argv[0]`.
        EXPECT_EQ(std::filesystem::path(app.modulePath()).filename(), "TestLibPm");
    }
}

TEST_F(Messages, TheFirstApplicationIsCurrentUntilItGoes) {
    // True only if `current()` throws with exactly this text, severity and code. A normal return
    // gives false, and an exception of another type leaves the lambda and fails the test.
    auto noApplication = [] {
        try {
            OApp::current();
        } catch (const OVioException& e) {
            return std::string(e.text.getText()) == "L131" && e.severity == 1 && e.errorCode == 0;
        }
        return false;
    };
    EXPECT_TRUE(noApplication());
    // Held by pointer so that it can be ended in the middle of the test, while the checks go on.
    auto first = std::make_unique<OXApp>(10);
    EXPECT_EQ(OApp::current(), first.get());
    EXPECT_NE(first->hab(), 0u);
    {
        // Neither the construction nor the end of a second application may displace the first.
        OApp second(10);
        EXPECT_EQ(OApp::current(), first.get());
    }
    EXPECT_EQ(OApp::current(), first.get());
    // With the first gone there are two ways to ask: `current()` throws, `currentOrNull()` returns
    // null.
    first.reset();
    EXPECT_TRUE(noApplication());
    EXPECT_EQ(OApp::currentOrNull(), nullptr);
}

TEST_F(Messages, SessionServicesChangeNothing) {
    OApp app(10);
    EXPECT_FALSE(app.shutdownSystem());
    EXPECT_NE(app.reboot(), NO_ERROR);
    EXPECT_NE(app.shutdownFileSystems(), NO_ERROR);
}

// Counts the hooks it is asked; answers TRUE once for the kind named.
class HookedApp : public OApp {
public:
    enum Kind { none, queue, tagged, window };
    HookedApp(Kind keepRunningOnce) : OApp(10), keepRunningOnce(keepRunningOnce) {}

    BOOL onQueueQuit() override { return answer(queue); }
    BOOL onTaggedQuit() override { return answer(tagged); }
    BOOL onWindowQuit() override { return answer(window); }

    std::vector<Kind> asked;

private:
    // The question is recorded before it is answered, so refusals count too. After the one TRUE
    // the kind falls back to `none`, which no hook passes, and from then on every hook answers
    // FALSE. With `queue` kept, two queue quits give TRUE, then FALSE, and `asked` holds queue
    // twice.
    BOOL answer(Kind kind) {
        asked.push_back(kind);
        if (kind != keepRunningOnce)
            return FALSE;
        keepRunningOnce = none;
        return TRUE;
    }
    Kind keepRunningOnce;
};

TEST_F(Messages, QuitMessagesChooseTheirHook) {
    using Kind = HookedApp::Kind;
    enum How { quitCall, toClient, taggedToClient, frameClose };
    struct Case {
        const char* name;
        How how;
        Kind keepRunningOnce;
        std::vector<Kind> asked;
        bool clientSawQuit;
    } cases[] = {
        {"quit()", quitCall, Kind::none, {Kind::queue}, false},
        {"to a window", toClient, Kind::none, {Kind::window}, false},
        {"tagged", taggedToClient, Kind::none, {Kind::tagged}, false},
        {"close()", frameClose, Kind::none, {Kind::window}, false},
        // A hook that keeps the loop running: the quit is dispatched, except
        // to a window whose hook answered (it is skipped).
        {"queue, kept", quitCall, Kind::queue, {Kind::queue, Kind::queue}, false},
        {"window, kept", toClient, Kind::window, {Kind::window, Kind::queue}, false},
        {"tagged, kept", taggedToClient, Kind::tagged, {Kind::tagged, Kind::queue}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The application is declared before the frame, so its queue exists when the windows are
        // created and it is destroyed after them.
        HookedApp app(c.keepRunningOnce);
        RecordingFrame frame;
        frame.create("LibPmQuit");
        HWND client = frame.clientWindow();
        switch (c.how) {
        case quitCall:
            EXPECT_TRUE(app.quit());
            break;
        case toClient:
            WinPostMsg(client, WM_QUIT, 0, 0);
            break;
        case taggedToClient:
            // The window's own handle in the second parameter is what makes this quit a tagged
            // one; the case above sends 0 there.
            WinPostMsg(client, WM_QUIT, 0, MPFROMHWND(client));
            break;
        case frameClose:
            frame.close();
            break;
        }
        // Ends the loop after a hook that kept it running.
        WinPostMsg(NULLHANDLE, WM_QUIT, 0, 0);
        // For "tagged, kept" the tagged hook answers TRUE, the quit goes on to the client, and the
        // extra quit without a window asks the queue hook, which answers FALSE and ends the loop.
        EXPECT_EQ(app.run(), 0);
        EXPECT_EQ(app.asked, c.asked);
        EXPECT_EQ(frame.count(WM_QUIT) > 0, c.clientSawQuit);
        // What the case left queued goes with this application's queue.
    }
}

} // namespace
