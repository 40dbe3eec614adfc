#pragma once
// The real ringtrak program in a temporary folder of its own, on a simulated
// line of its own, for end-to-end tests.
//
// The folder is the program directory and the current directory at once: the
// program file is linked (or copied) into it, so its settings file
// (ringtrak.INI), its log and its phone book all land there, never beside the
// build's program. Message files and the driver are found through DPATH and
// LIBPATH in the build's program directory. The program runs offscreen with
// its test-control channel on, so a test can act on its windows as a user
// would (see tests/e2e/agent/TestAgent.cpp for the requests).
//
// Everything that waits has a generous limit and reports a failure with what
// it waited for; nothing sleeps blindly.

#include "tests/support/E2eControl.h"
#include "tests/support/SimJson.h"
#include "tests/support/SimSandbox.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

struct E2eOptions {
    // ringtrak.HLP beside the program.
    bool helpFile = true;
    // LIBPATH reaches the simulated line's CAPI.so.
    bool driver = true;
    // Added to the program's environment, "NAME=VALUE"; a NAME the harness
    // sets itself is replaced.
    std::vector<std::string> env;
    // Names left out of the program's environment.
    std::vector<std::string> unset;
    // When set, LIBPATH reaches this folder's CAPI.so instead (a real line's
    // driver, for example <bin>/drivers/callmonitor).
    std::string driverDir;
    // When set, the program file, its help file and its settings live in
    // this folder of the test's folder, which stays the current directory.
    std::string programFolder;
    // A settings file stands beside the program before the first start, so
    // the settings, the log and the phone book stay in the test's folder.
    // Without it the program keeps them in the user's folders under HOME.
    bool portable = true;
};

// What a run of the program to its end gave.
struct E2eRun {
    int exitCode = -1;
    std::string standardError;
    std::string standardOutput;
};

class E2eProgram {
public:
    // Generous: a sanitizer build starts slowly and a loaded machine more so.
    static constexpr int WAIT_MS = 30000;

    explicit E2eProgram(E2eOptions options = {});
    // Kills a program that still runs; on a failed test prints what it wrote.
    ~E2eProgram();
    E2eProgram(const E2eProgram&) = delete;
    E2eProgram& operator=(const E2eProgram&) = delete;

    const std::string& dir() const { return line.dir(); }
    std::string path(const std::string& name) const { return dir() + "/" + name; }
    // The simulated line: ringtrak-sim and its status.
    SimSandbox& sim() { return line; }
    E2eOptions& options() { return opts; }

    // Starts the program and waits until its test-control channel answers.
    bool start();
    bool running();
    // The running program's process id; -1 when none runs.
    pid_t processId() const { return pid; }
    // The exit code, or -1 (with a failure) when it did not end in time.
    int waitForExit(int timeoutMs = WAIT_MS);
    // Sends the signal and waits for the end.
    int stop(int signal);
    // Sends the signal and returns at once.
    void sendSignal(int signal);
    // The program once more, with the same environment but no test-control
    // channel, run to its end (or killed after the limit).
    E2eRun runAgain(int timeoutMs = WAIT_MS) { return runAgain({}, timeoutMs); }
    // The same with these arguments after the program's name.
    E2eRun runAgain(const std::vector<std::string>& args, int timeoutMs = WAIT_MS);
    // The same with `input` on its standard input.
    E2eRun runAgainWithInput(const std::vector<std::string>& args, const std::string& input,
                             int timeoutMs = WAIT_MS);

    // Lines of the log file (RINGTRAK.LOG unless named), line ends removed.
    std::vector<std::string> logLines(const std::string& name = "RINGTRAK.LOG") const;
    // Waits until the log holds at least `count` lines and returns them.
    std::vector<std::string> waitForLogLines(size_t count,
                                             const std::string& name = "RINGTRAK.LOG");
    // The first logged line, once there is one: the started line or a start-up error.
    std::string waitForStart();
    // Waits until ringtrak-sim can reach the registered program.
    bool waitForRegistration();

    // One request to the program's test agent; a failure when it is refused.
    std::string control(const std::string& request);
    E2eReply tryControl(const std::string& request);
    SimJson controlJson(const std::string& request);

    // The top-level windows with this title that are visible now.
    std::vector<unsigned long> windows(const std::string& title);
    // Waits until exactly `count` visible windows have the title.
    std::vector<unsigned long> waitForWindows(const std::string& title, size_t count);
    // The main window's frame.
    unsigned long mainWindow();

    // Chooses a command of the main window's pop-up menu.
    void menu(unsigned long command);

    // A file beside the program, as a name for the functions below.
    std::string besideProgram(const std::string& name) const;

    // Settings as stored: (application, key) -> bytes.
    std::map<std::pair<std::string, std::string>, std::string> settings() const;
    std::optional<std::string> setting(const std::string& app, const std::string& key) const;
    // Writes a settings file with these records, in the profile's own form.
    void
    writeSettings(const std::map<std::pair<std::string, std::string>, std::string>& records) const;

    std::optional<std::string> readFile(const std::string& name) const;
    void writeFile(const std::string& name, const std::string& content) const;

    // Polls `done` every few milliseconds until it holds or the limit passes.
    static bool waitUntil(const std::function<bool()>& done, int timeoutMs = WAIT_MS);

private:
    std::vector<std::string> environment() const;
    E2eRun runAgainFrom(const std::vector<std::string>& args, const std::string* input,
                        int timeoutMs);
    void reap(int status);

    E2eOptions opts;
    SimSandbox line;
    std::string controlSocket;
    pid_t pid = -1;
    int exitCode = -1;
};

// True when `line` starts with a time stamp of the call lines: "Wed Jul  2
// 09:05:03 1997  ", 26 characters.
bool e2eIsStamped(const std::string& line);
// The line without its 26-character stamp (the line itself when it has none).
std::string e2eUnstamped(const std::string& line);
