/*
 * Gives a test its own directory and socket path, and runs the ringtrak-sim tool against them. The
 * constructor redirects this process's environment, and sim() copies that environment for each
 * child, so tool runs inherit the socket path. status() and waitForStatus() are built on sim() and
 * parse its captured output with SimJson. The first reports a bad run at once, the second keeps
 * asking until a condition holds or time runs out.
 */
#include "tests/support/SimSandbox.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

SimSandbox::SimSandbox() {
    // Under /tmp, not $TMPDIR: a socket path must stay below 108 bytes.
    char pattern[] = "/tmp/ringtrak-sim-test-XXXXXX";
    // mkdtemp replaces the X characters in place, so pattern has to be a writable array. On
    // failure directory stays empty, which the destructor checks before removing anything.
    if (!mkdtemp(pattern)) {
        ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
        return;
    }
    directory = pattern;
    socket = directory + "/line.sock";
    if (const char* old = std::getenv("RINGTRAK_SIM_SOCKET")) {
        hadSocketVariable = true;
        // Copied into a string, since the setenv below may invalidate the pointer from getenv.
        savedSocketVariable = old;
    }
    setenv("RINGTRAK_SIM_SOCKET", socket.c_str(), 1);
}

SimSandbox::~SimSandbox() {
    if (hadSocketVariable) {
        setenv("RINGTRAK_SIM_SOCKET", savedSocketVariable.c_str(), 1);
    } else {
        unsetenv("RINGTRAK_SIM_SOCKET");
    }
    if (!directory.empty()) {
        // With an error_code remove_all reports file errors there instead of throwing out of the
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
    }
}

std::string SimSandbox::binDir() {
    const char* dir = std::getenv("RINGTRAK_BIN_DIR");
    return dir ? dir : "";
}

SimRun SimSandbox::sim(const std::vector<std::string>& args, const std::string& input,
                       const std::vector<std::string>& env) const {
    SimRun run;
    std::string tool = binDir() + "/ringtrak-sim";
    // Everything the child needs is built before fork: the test process has
    // other threads, and the child may only exec.
    std::vector<std::string> envStrings;
    for (char** e = environ; *e; ++e) {
        envStrings.emplace_back(*e);
    }
    envStrings.insert(envStrings.end(), env.begin(), env.end());
    std::vector<char*> argv{tool.data()}, envp;
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    // Pointers are taken only once envStrings is complete, because growing the vector could move
    // the strings.
    for (std::string& e : envStrings) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);

    int in[2], out[2], err[2];
    // O_CLOEXEC closes the original descriptors at exec; the dup2 copies on 0 to 2 don't carry the
    // flag. Without it the child would hold the write end of its own input and never see its end.
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return run;
    }
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        execve(tool.c_str(), argv.data(), envp.data());
        // Reached only if execve fails. _exit skips the exit handlers and stream buffers copied
        // from the test process.
        _exit(127);
    }
    // The parent must drop the child's ends: while it held a write end of out or err, read would
    // never report end of file.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    size_t written = 0;
    if (input.empty()) {
        close(in[1]);
        in[1] = -1;
    }
    pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
    int openPipes = 2;
    while (openPipes > 0) {
        if (poll(fds, in[1] >= 0 ? 3 : 2, -1) < 0 && errno != EINTR) {
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd >= 0 && fds[i].revents) {
                char buf[4096];
                ssize_t n = read(fds[i].fd, buf, sizeof buf);
                if (n > 0) {
                    (i == 0 ? run.out : run.err).append(buf, static_cast<size_t>(n));
                } else if (n == 0 || errno != EINTR) {
                    // End of file or a real error retires the pipe; poll ignores entries with fd
                    // -1. An interrupted read leaves it open for the next round.
                    close(fds[i].fd);
                    fds[i].fd = -1;
                    --openPipes;
                }
            }
        }
        if (in[1] >= 0 && fds[2].revents) {
            ssize_t n = write(in[1], input.data() + written, input.size() - written);
            if (n > 0) {
                written += static_cast<size_t>(n);
            }
            // A short write only advances written, and the rest goes out in later rounds. Closing
            // after the last byte or an error gives the child end of file.
            if (n < 0 || written == input.size()) {
                close(in[1]);
                in[1] = -1;
            }
        }
    }
    if (in[1] >= 0) {
        close(in[1]);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by a signal reports 128 plus its number, as shells do: SIGKILL, 9, gives 137.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

SimJson SimSandbox::status() const {
    SimRun run = sim({"status"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::optional<SimJson> json = SimJson::parse(run.out);
    EXPECT_TRUE(json.has_value()) << "not JSON: " << run.out;
    // The EXPECT checks don't stop the function, so unparsable output yields a null value here.
    return json.value_or(SimJson());
}

SimJson SimSandbox::waitForStatus(const std::function<bool(const SimJson&)>& done,
                                  int timeoutMs) const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    SimJson last;
    for (;;) {
        SimRun run = sim({"status"});
        if (run.exitCode == 0) {
            if (std::optional<SimJson> json = SimJson::parse(run.out)) {
                last = *json;
                if (done(last)) {
                    return last;
                }
            }
        }
        // Checked after an attempt, so the tool runs at least once even with a timeout of 0.
        // Failed runs and unparsable output just lead to another try.
        if (std::chrono::steady_clock::now() >= deadline) {
            ADD_FAILURE() << "the simulated line never reached the expected state; last: "
                          << run.out << run.err;
            return last;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

int SimSandbox::countPut(const SimJson& status, const std::string& name) {
    const SimJson& put = status["put"];
    int count = 0;
    for (size_t i = 0; i < put.size(); ++i) {
        // The comparison adds 1 or 0. A status without "put" gives a null value of size 0, hence a
        // count of 0.
        count += put[i]["name"].asString() == name;
    }
    return count;
}
