#pragma once
// A desktop of a test's own: a private session bus (dbus-daemon) and, when
// asked for, a real notification server on it (dunst, on an Xvfb display of
// its own). Nothing reaches the user's own bus or display.
//
// Tests skip when it cannot be started (ok() false, reason() says why): the
// tools are installed by scripts/install-deps.sh, and on CI they are.

#include "tests/support/SimJson.h"
#include "tests/support/SimSandbox.h"

#include <string>
#include <vector>

#include <sys/types.h>

class DesktopSession {
public:
    // dir: a folder of the test's own for the server's configuration.
    DesktopSession(const std::string& dir, bool notificationServer);
    // Ends what it started, by process id.
    ~DesktopSession();
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;

    bool ok() const { return reason.empty(); }
    const std::string& whyNot() const { return reason; }
    // "DBUS_SESSION_BUS_ADDRESS=..." for the program's environment.
    std::string busVariable() const { return "DBUS_SESSION_BUS_ADDRESS=" + address; }

    // The bus address alone, and the display number (":N") of the server's
    // X display; empty without a notification server.
    const std::string& busAddress() const { return address; }
    const std::string& displayName() const { return display; }

    // A tool of the system (found in /usr/bin) with these arguments, on this
    // session's bus; its standard output.
    SimRun tool(const std::string& name, const std::vector<std::string>& args) const;
    // dunstctl with these arguments, on this session's bus.
    SimRun dunstctl(const std::vector<std::string>& args) const { return tool("dunstctl", args); }
    // The notifications the server shows now.
    int displayed() const;
    // dunstctl history, parsed: the notifications it has closed, newest first.
    std::vector<SimJson> history() const;
    // Opens the server's menu of actions, as a user's right click does, and
    // takes the first whose line holds label (nothing when none does). Its
    // answer: the lines the menu offered, one per action.
    std::string chooseAction(const std::string& label) const;

private:
    pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                int outFd);
    // The first line the child writes to fd, within a generous limit.
    static std::string firstLine(int fd);

    std::string folder;
    std::string address;
    std::string display;
    std::string reason;
    std::vector<pid_t> children;
};
