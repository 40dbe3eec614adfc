// The window as the desktop sees it: on an X display of the test's own, the
// main window's WM_CLASS, read back with xprop, is the desktop entry's id and
// the entry's StartupWMClass, so a dock or task bar groups the window with
// the launcher it was started from.

#include "tests/support/DesktopSession.h"
#include "tests/support/E2eProgram.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

namespace {

constexpr unsigned long CMD_CLOSE = 1006;
constexpr const char* ENTRY_ID = "org.ringtrak.RingTrak";

// The value of a key of the desktop entry as the package installs it.
std::string entryValue(const std::string& key) {
    std::ifstream in(std::string(RINGTRAK_TEST_SOURCE_DIR "/packaging/") + ENTRY_ID + ".desktop");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(key + "=", 0) == 0) {
            return line.substr(key.size() + 1);
        }
    }
    return {};
}

// The X window id of the mapped top-level window with this title, from
// xwininfo's tree of the root's children: `0x400005 "Ring Tracker": (...)`.
std::string windowId(const DesktopSession& session, const std::string& title) {
    const SimRun tree =
        session.tool("xwininfo", {"-display", session.displayName(), "-root", "-children"});
    std::istringstream lines(tree.out);
    for (std::string line; std::getline(lines, line);) {
        const size_t named = line.find(" \"" + title + "\":");
        if (named != std::string::npos) {
            std::istringstream words(line);
            std::string id;
            words >> id;
            return id;
        }
    }
    return {};
}

} // namespace

TEST(WindowClass, TheMainWindowsClassIsTheDesktopEntrysId) {
    E2eProgram program;
    DesktopSession session(program.path("desktop"), true);
    if (!session.ok()) {
        GTEST_SKIP() << "no X display for this test: " << session.whyNot();
    }
    if (access("/usr/bin/xprop", X_OK) != 0 || access("/usr/bin/xwininfo", X_OK) != 0) {
        GTEST_SKIP() << "xprop and xwininfo are missing (x11-utils)";
    }
    EXPECT_EQ(entryValue("StartupWMClass"), ENTRY_ID);

    program.options().env = {session.busVariable(), "DISPLAY=" + session.displayName(),
                             "QT_QPA_PLATFORM=xcb"};
    ASSERT_TRUE(program.start());
    program.waitForStart();
    std::string id;
    ASSERT_TRUE(E2eProgram::waitUntil([&] {
        return !(id = windowId(session, "Ring Tracker")).empty();
    })) << "no window titled Ring Tracker on "
        << session.displayName();
    const SimRun cls =
        session.tool("xprop", {"-display", session.displayName(), "-id", id, "WM_CLASS"});
    ASSERT_EQ(cls.exitCode, 0) << cls.err;
    // Instance and class: the program's name, then the entry's id.
    EXPECT_EQ(cls.out, std::string("WM_CLASS(STRING) = \"ringtrak\", \"") + ENTRY_ID + "\"\n");

    program.menu(CMD_CLOSE);
    EXPECT_EQ(program.waitForExit(), 0);
}
