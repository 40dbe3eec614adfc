#pragma once
// A temporary directory of a test's own with the simulated line's control
// socket in it, and the ringtrak-sim tool to drive that line.
//
// The constructor points RINGTRAK_SIM_SOCKET of this process at the
// directory, so a driver loaded by the test and every tool run use it; the
// destructor restores the variable and removes the directory. Create it
// before the driver registers and destroy it after the release: the driver
// reads the variable from its own thread.

#include "tests/support/SimJson.h"

#include <functional>
#include <string>
#include <vector>

struct SimRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

class SimSandbox {
public:
    SimSandbox();
    ~SimSandbox();
    SimSandbox(const SimSandbox&) = delete;
    SimSandbox& operator=(const SimSandbox&) = delete;

    const std::string& dir() const { return directory; }
    const std::string& socketPath() const { return socket; }

    // Runs $RINGTRAK_BIN_DIR/ringtrak-sim with `args`, feeding `input` to its
    // standard input; `env` entries ("NAME=VALUE") are added to its environment.
    SimRun sim(const std::vector<std::string>& args, const std::string& input = {},
               const std::vector<std::string>& env = {}) const;

    // The parsed status report; the test fails when the tool does.
    SimJson status() const;

    // Polls the status (also while no program has registered yet) until
    // `done` holds for it; the test fails when timeoutMs pass first. The last
    // status seen, or null.
    SimJson waitForStatus(const std::function<bool(const SimJson&)>& done,
                          int timeoutMs = 30000) const;

    // How many messages named `name` ("DISCONNECT_RESP") the latest
    // registered application has put.
    static int countPut(const SimJson& status, const std::string& name);

    // Where the program, CAPI.so and ringtrak-sim are built ($RINGTRAK_BIN_DIR).
    static std::string binDir();

private:
    std::string directory;
    std::string socket;
    std::string savedSocketVariable;
    bool hadSocketVariable = false;
};
