/*
 * Runs the real program in a test's own folder, with its own settings, home and simulated line,
 * and drives it from outside. The constructor only lays out the folder; start() forks the program
 * and returns once its control channel answers. From then on requests go through that channel,
 * while log and settings are read back from files, mostly by polling with waitUntil. The process
 * id is the shared state: running() collects the exit and clears it, and a test has to reach that
 * point through stop() or waitForExit() before the object goes.
 */
#include "tests/support/E2eProgram.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace {

// Variables of the test's own environment that would lead the program to the
// user's display, settings, line or desktop (notifications on the session bus).
bool inherited(const std::string& entry) {
    // Each entry is a prefix. "QT_" drops the whole family, while "LANG=" drops that one variable
    // and lets LANGUAGE through.
    static const char* const dropped[] = {
        "RINGTRAK_", "LIBPATH=", "DPATH=", "QT_",     "DISPLAY=",    "WAYLAND_",
        "HOME=",     "XDG_",     "LANG=",  "LC_ALL=", "XAUTHORITY=", "DBUS_SESSION_BUS_ADDRESS="};
    for (const char* d : dropped) {
        if (entry.rfind(d, 0) == 0) {
            return false;
        }
    }
    return true;
}

// The profile's escapes: "\\" and "\xHH".
std::string unescape(const std::string& s) {
    // Turns a\x3Db into a=b: 3D is 61, the code of "=", and i moves 3 further besides the loop's
    // own step. A backslash that starts neither form is kept as it is.
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == '\\') {
            out += '\\';
            ++i;
        } else if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x') {
            out += static_cast<char>(std::stoi(s.substr(i + 2, 2), nullptr, 16));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

// The counterpart of unescape. Brackets and "=" are escaped because settings() finds sections and
// keys by them. The unsigned type makes bytes above 0x7E come out as two hex digits, so a UTF-8
// "ü" becomes \xC3\xBC.
std::string escape(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c < 0x20 || c > 0x7E || c == '=' || c == '[' || c == ']') {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string binDir() {
    return SimSandbox::binDir();
}

// Test executables and the test agent live beside the program directory.
std::string testsDir() {
    // For example /build/bin gives /build/tests.
    return fs::path(binDir()).parent_path().string() + "/tests";
}

} // namespace

// Checks the shape only, not whether the date exists. In the pattern "a" is a letter, "9" a digit
// and "d" a digit or blank, so "Mon Jan  5" fits as well as "Mon Jan 15".
bool e2eIsStamped(const std::string& line) {
    // "Www Mmm dd hh:mm:ss yyyy  "
    static const char pattern[] = "aaa aaa d9 99:99:99 9999  ";
    // sizeof counts the closing zero, so the stamp is 27 - 1 = 26 characters, and a shorter line
    // must not be indexed below.
    if (line.size() < sizeof pattern - 1) {
        return false;
    }
    for (size_t i = 0; i + 1 < sizeof pattern; ++i) {
        // isalpha and isdigit are undefined for negative values, which a plain char can hold.
        unsigned char c = static_cast<unsigned char>(line[i]);
        bool fits = pattern[i] == 'a'   ? std::isalpha(c)
                    : pattern[i] == '9' ? std::isdigit(c)
                    : pattern[i] == 'd' ? (c == ' ' || std::isdigit(c))
                                        : c == static_cast<unsigned char>(pattern[i]);
        if (!fits) {
            return false;
        }
    }
    return true;
}

std::string e2eUnstamped(const std::string& line) {
    // 26 is the length of the pattern in e2eIsStamped; the two must change together.
    return e2eIsStamped(line) ? line.substr(26) : line;
}

// Prepares the folder and the program file but starts nothing, so a test can still write settings
// before start().
E2eProgram::E2eProgram(E2eOptions options) : opts(std::move(options)) {
    controlSocket = path("control.sock");
    fs::create_directories(path("home"));
    std::error_code ec;
    fs::create_directory(path("xdg"), ec);
    // The XDG rules ask for a runtime folder that its owner alone can use.
    fs::permissions(path("xdg"), fs::perms::owner_all, ec);

    // The program file must be in the folder itself: its settings file is
    // named after its own path, which a symbolic link would not change.
    std::string program = binDir() + "/ringtrak";
    fs::create_directories(path(besideProgram(".")), ec);
    const std::string copy = path(besideProgram("ringtrak"));
    // A hard link has a path of its own and costs no copying, but it cannot cross file systems;
    // then the file is copied.
    if (link(program.c_str(), copy.c_str()) != 0) {
        fs::copy_file(program, copy, ec);
        if (ec) {
            ADD_FAILURE() << "cannot copy " << program << ": " << ec.message();
        }
    }
}

// A pid still set here means nobody collected the program's end. It is killed so that it cannot
// outlive the test, and the failure is added first so that the output below is printed for it too.
E2eProgram::~E2eProgram() {
    if (pid > 0) {
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        ADD_FAILURE() << "the program was still running at the end of the test";
    }
    if (::testing::Test::HasFailure()) {
        for (const char* name : {"stderr.txt", "RINGTRAK.LOG"}) {
            if (std::optional<std::string> text = readFile(name)) {
                std::cerr << "--- " << name << " ---\n" << *text << "\n";
            }
        }
    }
}

// Later steps win: the inherited variables come first, then the fixed ones, then opts.env, which
// replaces entries of the same name, and last opts.unset, which removes them from whichever step
// they came.
std::vector<std::string> E2eProgram::environment() const {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        if (inherited(*e)) {
            env.emplace_back(*e);
        }
    }
    env.push_back("QT_QPA_PLATFORM=offscreen");
    env.push_back("LANG=C.UTF-8");
    env.push_back("HOME=" + path("home"));
    env.push_back("XDG_RUNTIME_DIR=" + path("xdg"));
    env.push_back("XDG_CONFIG_HOME=" + path("home"));
    env.push_back("DPATH=" + binDir());
    // A driver folder named by the test goes before the driver flag; with neither, LIBPATH holds
    // the tests folder alone.
    std::string drivers = !opts.driverDir.empty() ? ":" + opts.driverDir
                          : opts.driver           ? ":" + binDir()
                                                  : std::string();
    env.push_back("LIBPATH=" + testsDir() + drivers);
    env.push_back("RINGTRAK_SIM_SOCKET=" + line.socketPath());
    env.push_back("RINGTRAK_TEST_CONTROL=" + controlSocket);
    // Asks for "=" right after the name, so LANG does not match LANGUAGE=en.
    auto named = [](const std::string& entry, const std::string& name) {
        return entry.size() > name.size() && entry[name.size()] == '=' &&
               entry.compare(0, name.size(), name) == 0;
    };
    for (const std::string& entry : opts.env) {
        std::string name = entry.substr(0, entry.find('='));
        // The old entry goes first, because with two of one name it would depend on the reader
        // which one counts.
        std::erase_if(env, [&](const std::string& e) { return named(e, name); });
        env.push_back(entry);
    }
    for (const std::string& name : opts.unset) {
        std::erase_if(env, [&](const std::string& e) { return named(e, name); });
    }
    return env;
}

// Can be called again once the program has ended; the folder and its settings are kept between
// starts.
bool E2eProgram::start() {
    if (pid > 0) {
        ADD_FAILURE() << "the program runs already";
        return false;
    }
    exitCode = -1;
    std::error_code ec;
    const std::string help = path(besideProgram("ringtrak.HLP"));
    // A link left by an earlier start would make create_symlink fail.
    fs::remove(help, ec);
    if (opts.helpFile) {
        fs::create_symlink(binDir() + "/ringtrak.HLP", help, ec);
    }
    // Only a missing settings file is created, so what writeSettings or an earlier run put there
    // survives.
    if (opts.portable && !fs::exists(path(besideProgram("ringtrak.INI")))) {
        writeFile(besideProgram("ringtrak.INI"), "");
    }
    std::string program = path(besideProgram("ringtrak"));
    std::string folder = dir();
    std::string out = path("stdout.txt"), err = path("stderr.txt");
    // The strings and the pointers to them are made before the fork, as allocating memory in the
    // child is not allowed there. They must stay alive until execve.
    std::vector<std::string> env = environment();
    std::vector<char*> envp;
    for (std::string& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    char* argv[] = {program.data(), nullptr};
    // Only async-signal-safe calls after the fork: the test has other threads.
    pid = fork();
    if (pid == 0) {
        // Appends, so the output of several starts in one test is kept together.
        int o = open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        int e = open(err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        // 126 means the output files or the folder could not be used, 127 that execve failed.
        if (o < 0 || e < 0 || chdir(folder.c_str()) != 0) {
            _exit(126);
        }
        dup2(o, 1);
        dup2(e, 2);
        execve(program.c_str(), argv, envp.data());
        _exit(127);
    }
    if (pid < 0) {
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        return false;
    }
    // Also stops when the program has ended, so a crash at start is reported at once and not after
    // the full wait. tryControl is used because unanswered pings are normal until the channel is
    // up.
    bool up = waitUntil([this] { return !running() || tryControl("ping").ok; });
    if (!up || !running()) {
        ADD_FAILURE() << "the program's test-control channel did not come up (exit code "
                      << exitCode << ")";
        return false;
    }
    return true;
}

// A death by signal is given as a shell gives it: SIGKILL, 9, becomes 137. Clearing pid matters
// because the system may give the number to another process.
void E2eProgram::reap(int status) {
    exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    pid = -1;
}

// More than a question: the call that finds the program ended also collects its status and sets
// exitCode, so later calls simply return false.
bool E2eProgram::running() {
    if (pid <= 0) {
        return false;
    }
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
        reap(status);
        return false;
    }
    return true;
}

// -1 together with a test failure means the time ran out; the program then still runs and keeps
// its pid.
int E2eProgram::waitForExit(int timeoutMs) {
    if (!waitUntil([this] { return !running(); }, timeoutMs)) {
        ADD_FAILURE() << "the program did not end within " << timeoutMs << " ms";
        return -1;
    }
    return exitCode;
}

int E2eProgram::stop(int signal) {
    sendSignal(signal);
    return waitForExit();
}

void E2eProgram::sendSignal(int signal) {
    // After the end pid is -1, and kill would take that as every process it may signal.
    if (pid > 0) {
        kill(pid, signal);
    }
}

// A missing file gives no lines and no failure, so the waiting methods can poll before the program
// has created it. A final line without a newline is counted too.
std::vector<std::string> E2eProgram::logLines(const std::string& name) const {
    std::vector<std::string> lines;
    std::optional<std::string> text = readFile(name);
    if (!text) {
        return lines;
    }
    std::istringstream in(*text);
    std::string l;
    while (std::getline(in, l)) {
        if (!l.empty() && l.back() == '\r') {
            l.pop_back();
        }
        lines.push_back(l);
    }
    return lines;
}

// Takes count or more, since the program may log further lines between two looks. On a timeout the
// lines found so far are returned, so the caller must check the size before indexing.
std::vector<std::string> E2eProgram::waitForLogLines(size_t count, const std::string& name) {
    std::vector<std::string> lines;
    if (!waitUntil([&] { return (lines = logLines(name)).size() >= count; })) {
        ADD_FAILURE() << name << " holds " << lines.size() << " lines, not " << count;
    }
    return lines;
}

std::string E2eProgram::waitForStart() {
    std::vector<std::string> lines = waitForLogLines(1);
    return lines.empty() ? std::string() : lines[0];
}

// Asks the simulated line, not the program, and the tool does the waiting with its own limit.
bool E2eProgram::waitForRegistration() {
    SimRun run = line.sim({"wait-registered", std::to_string(WAIT_MS)});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return run.exitCode == 0;
}

// Adds no failure, so it suits requests that may be refused or go unanswered; control() is the
// strict form.
E2eReply E2eProgram::tryControl(const std::string& request) {
    return e2eRequest(controlSocket, request, WAIT_MS);
}

std::string E2eProgram::control(const std::string& request) {
    E2eReply reply = tryControl(request);
    if (!reply.answered || !reply.ok) {
        ADD_FAILURE() << "test agent: " << request << ": " << reply.text;
        return {};
    }
    return reply.text;
}

// Text that is not JSON adds a failure and gives an empty value, so the caller's next lines still
// run.
SimJson E2eProgram::controlJson(const std::string& request) {
    std::string text = control(request);
    std::optional<SimJson> json = SimJson::parse(text);
    if (!json) {
        ADD_FAILURE() << "test agent: " << request << ": not JSON: " << text;
    }
    return json.value_or(SimJson());
}

// Only visible windows whose title matches exactly are counted.
std::vector<unsigned long> E2eProgram::windows(const std::string& title) {
    std::vector<unsigned long> found;
    SimJson list = controlJson("windows");
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i]["visible"].asBool() && list[i]["title"].asString() == title) {
            found.push_back(static_cast<unsigned long>(list[i]["hwnd"].asInt()));
        }
    }
    return found;
}

// Waits for exactly this number, so a count of 0 waits until the windows are gone.
std::vector<unsigned long> E2eProgram::waitForWindows(const std::string& title, size_t count) {
    std::vector<unsigned long> found;
    if (!waitUntil([&] { return (found = windows(title)).size() == count; })) {
        ADD_FAILURE() << found.size() << " windows titled \"" << title << "\", not " << count;
    }
    return found;
}

// 0 means no such window came up, and the failure has been added already.
unsigned long E2eProgram::mainWindow() {
    std::vector<unsigned long> main = waitForWindows("Ring Tracker", 1);
    return main.empty() ? 0 : main[0];
}

void E2eProgram::menu(unsigned long command) {
    control("popup " + std::to_string(mainWindow()) + " " + std::to_string(command));
}

E2eRun E2eProgram::runAgain(const std::vector<std::string>& args, int timeoutMs) {
    return runAgainFrom(args, nullptr, timeoutMs);
}

E2eRun E2eProgram::runAgainWithInput(const std::vector<std::string>& args, const std::string& input,
                                     int timeoutMs) {
    return runAgainFrom(args, &input, timeoutMs);
}

// Starts the program a second time beside the first and waits for its end; pid is left alone, so
// the first one stays under control. A null input leaves the test's own standard input in place,
// while an empty string gives an empty file.
E2eRun E2eProgram::runAgainFrom(const std::vector<std::string>& args, const std::string* input,
                                int timeoutMs) {
    E2eRun run;
    const std::string in = path("stdin-again.txt");
    if (input) {
        writeFile("stdin-again.txt", *input);
    }
    std::string program = path(besideProgram("ringtrak"));
    std::string folder = dir();
    std::string err = path("stderr-again.txt");
    std::string out = path("stdout-again.txt");
    std::vector<std::string> env;
    for (std::string& e : environment()) {
        // Otherwise the second process would be given the same control socket as the first.
        if (e.rfind("RINGTRAK_TEST_CONTROL=", 0) != 0) {
            env.push_back(std::move(e));
        }
    }
    std::vector<char*> envp;
    for (std::string& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    // All words are in place before pointers to them are taken, as a growing vector would move the
    // strings.
    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) {
        argv.push_back(w.data());
    }
    argv.push_back(nullptr);
    pid_t child = fork();
    if (child == 0) {
        // Emptied on each run, unlike the files of start(), so the result holds this run's output
        // alone.
        int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (e < 0 || o < 0 || chdir(folder.c_str()) != 0) {
            _exit(126);
        }
        dup2(o, 1);
        dup2(e, 2);
        if (input) {
            const int i = open(in.c_str(), O_RDONLY);
            if (i < 0) {
                _exit(126);
            }
            dup2(i, 0);
        }
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    if (child < 0) {
        ADD_FAILURE() << "fork failed";
        return run;
    }
    int status = 0;
    bool ended = waitUntil([&] { return waitpid(child, &status, WNOHANG) == child; }, timeoutMs);
    // After the kill the child is still waited for, so no zombie stays. exitCode keeps its initial
    // value, and the output written so far is returned.
    if (!ended) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        ADD_FAILURE() << "the second start did not end";
    } else if (WIFEXITED(status)) {
        run.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        run.exitCode = 128 + WTERMSIG(status);
    }
    run.standardError = readFile("stderr-again.txt").value_or("");
    run.standardOutput = readFile("stdout-again.txt").value_or("");
    return run;
}

// With the folder "app", "ringtrak" becomes "app/ringtrak"; without one the name stays as it is.
std::string E2eProgram::besideProgram(const std::string& name) const {
    return opts.programFolder.empty() ? name : opts.programFolder + "/" + name;
}

// Reads the file as it is on disk now. Lines before the first section are passed over, and a key
// that comes twice keeps its last value.
std::map<std::pair<std::string, std::string>, std::string> E2eProgram::settings() const {
    std::map<std::pair<std::string, std::string>, std::string> out;
    std::optional<std::string> text = readFile(besideProgram("ringtrak.INI"));
    if (!text) {
        return out;
    }
    std::istringstream in(*text);
    std::string l, app;
    while (std::getline(in, l)) {
        if (!l.empty() && l.back() == '\r') {
            l.pop_back();
        }
        if (l.size() >= 2 && l.front() == '[' && l.back() == ']') {
            app = unescape(l.substr(1, l.size() - 2));
        } else if (size_t eq = l.find('='); eq != std::string::npos && !app.empty()) {
            // Splits at the first "=" before unescaping, so an escaped "=" inside a key is not
            // taken for the separator.
            out[{app, unescape(l.substr(0, eq))}] = unescape(l.substr(eq + 1));
        }
    }
    return out;
}

// Sets a missing key, nullopt, apart from one stored with an empty value.
std::optional<std::string> E2eProgram::setting(const std::string& app,
                                               const std::string& key) const {
    auto all = settings();
    auto it = all.find({app, key});
    return it == all.end() ? std::nullopt : std::optional<std::string>(it->second);
}

// Replaces the whole file, so records not passed in are gone. The map is sorted by section first,
// which is why one heading per change of section is enough.
void E2eProgram::writeSettings(
    const std::map<std::pair<std::string, std::string>, std::string>& records) const {
    std::string text, app;
    for (const auto& [name, value] : records) {
        // The test for empty text writes the first heading even when the section's name is empty
        // and so equals the initial app.
        if (name.first != app || text.empty()) {
            app = name.first;
            text += "[" + escape(app) + "]\n";
        }
        text += escape(name.second) + "=" + escape(value) + "\n";
    }
    writeFile(besideProgram("ringtrak.INI"), text);
}

// nullopt means the file could not be opened; an empty file gives an empty string.
std::optional<std::string> E2eProgram::readFile(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void E2eProgram::writeFile(const std::string& name, const std::string& content) const {
    std::ofstream out(path(name), std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) {
        ADD_FAILURE() << "cannot write " << path(name);
    }
}

// Asks at least once, even with a limit of 0, and asks before it looks at the clock. A slow
// condition can overrun the limit, since the clock is read only between calls.
bool E2eProgram::waitUntil(const std::function<bool()>& done, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}
