/*
 * Runs the program's real main window in a throwaway environment and lets a benchmark drive and
 * time it. runWithProgram() first sets up folders, environment and phone book, then keeps the
 * message loop on the calling thread and runs the benchmark's body on a second one, which ends the
 * loop with WM_QUIT. The body sends calls over the simulated line's socket and sees their effect
 * in the log, through LogWatch, or in the paints BenchWindow records. A figure beyond its bound
 * sets a flag that goes into the exit code. repeatRuns() works from outside: it starts child
 * processes and parses the figures they print.
 */
#include "bench/BenchSupport.h"

#include "lib/base/LibraryStatics.h"
#include "lib/pm/OXApp.h"
#include "platform/pm/PmTestSeam.h"
#include "resources/ProgramResources.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace bench {

namespace {

// Set by runWithProgram() before the body runs; lineRequest() connects to this path.
std::string socketPath;

} // namespace

// Pads the entry to six digits, so entry 42 gives 0301000042. The phone book and the ring requests
// both use it, which is why a call finds its entry.
std::string numberOf(int entry) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0301%06d", entry);
    return buf;
}

std::string callerOf(int entry) {
    return "Caller " + std::to_string(entry);
}

std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // The bytes are taken as unsigned: a negative char, such as 0x81 where char is signed, would
    // shift to a negative index into digits.
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 0x0F];
    }
    return out;
}

// Both fields go out in hex: entry 7 calling EAZ '1' gives "ring 31 8130333031303030303037", where
// 81 is the type byte and 30 to 37 are the ASCII digits.
std::string ringRequest(int entry, char eaz) {
    // Type of number 0x81 (unknown, ISDN numbering), then the digits.
    std::string number(1, '\x81');
    number += numberOf(entry);
    return "ring " + hex(std::string(1, eaz)) + " " + hex(number);
}

std::string expectedLine(int entry, char eaz) {
    return callerOf(entry) + " calling EAZ/MSN " + std::string(1, eaz);
}

long long fileSize(const std::string& name) {
    struct stat st {};
    return stat(name.c_str(), &st) == 0 ? st.st_size : 0;
}

// Takes the sample by value because it sorts it. An empty sample gives zeros. With an even count
// the median is the upper of the two middle values: 1, 2, 3, 4 gives 3.
Figures figures(std::vector<double> sample) {
    if (sample.empty()) {
        return {0, 0, 0};
    }
    std::sort(sample.begin(), sample.end());
    size_t n = sample.size();
    // The rank of the 99th percentile, rounded up and counted from 1: 200 values give (19800 + 99)
    // / 100 = 198, hence index 197. With 10 values the rank is 10, so p99 equals the maximum.
    size_t p99 = (n * 99 + 99) / 100;
    return {sample[n / 2], sample[std::min(n, std::max<size_t>(p99, 1)) - 1], sample.back()};
}

double median(std::vector<double> sample) {
    return figures(std::move(sample)).median;
}

std::string lineRequest(const std::string& request) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Copies at most one byte less than the field holds, so the zeroed address keeps its
    // terminator.
    std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        if (fd >= 0) {
            close(fd);
        }
        return "";
    }
    std::string out = request + "\n";
    // MSG_NOSIGNAL turns a connection closed by the other side into an error return; SIGPIPE would
    // end the whole benchmark.
    if (send(fd, out.data(), out.size(), MSG_NOSIGNAL) != ssize_t(out.size())) {
        close(fd);
        return "";
    }
    std::string in;
    char buf[65536];
    ssize_t n;
    // The end of the reply is the other side closing the connection, so each request needs a
    // connection of its own.
    while ((n = read(fd, buf, sizeof buf)) > 0) {
        in.append(buf, size_t(n));
    }
    close(fd);
    return in;
}

// Only a BUSY reply is tried again. An unreachable line gives "" at once, so "" does not by itself
// mean that the 30 seconds ran out.
std::string ringPatiently(const std::string& request, long* full) {
    auto deadline = Clock::now() + std::chrono::seconds(30);
    for (;;) {
        std::string reply = lineRequest(request);
        if (reply.rfind("BUSY", 0) != 0) {
            return reply;
        }
        if (full) {
            ++*full;
        }
        if (Clock::now() > deadline) {
            return "";
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}

LogWatch::LogWatch(const std::string& name) : file(name) {
    // The watch exists before the first look at the file. A change between a look and the sleep is
    // then already queued and ends the sleep at once. Non-blocking reads let waitForChange() empty
    // the queue without getting stuck.
    fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    // The folder is watched, not the file: the log may not exist yet.
    std::string dir = std::filesystem::absolute(name).parent_path().string();
    if (fd >= 0) {
        inotify_add_watch(fd, dir.c_str(), IN_MODIFY | IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO);
    }
}

LogWatch::~LogWatch() {
    if (fd >= 0) {
        close(fd);
    }
}

void LogWatch::waitForChange(Clock::time_point until) {
    // The cast drops fractions of a millisecond. One is added below so that 0.4 ms left becomes a
    // sleep of 1 ms and not a busy loop of zero timeouts. The upper limit has the caller look
    // again after a second at the latest.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    pollfd p{fd, POLLIN, 0};
    // Without inotify, a coarse nap: never a spin.
    int timeout = fd < 0 ? 1 : int(std::clamp<long long>(left.count() + 1, 0, 1000));
    poll(fd < 0 ? nullptr : &p, fd < 0 ? 0 : 1, timeout);
    char events[4096];
    // Drains what has queued up, as one write can raise several events. The content does not
    // matter, because the callers look at the file itself afterwards.
    while (fd >= 0 && read(fd, events, sizeof events) > 0) {
    }
}

bool LogWatch::waitForSize(long long size, Clock::duration timeout) {
    auto until = Clock::now() + timeout;
    while (fileSize(file) <= size) {
        if (Clock::now() > until) {
            return false;
        }
        waitForChange(until);
    }
    return true;
}

// Reads only what was added since the last call, from the offset in counted, so waiting on a long
// log stays cheap. This relies on a log that only grows. A line counts once its '\n' is written,
// and a file that does not exist yet adds nothing.
size_t LogWatch::countLines() {
    std::ifstream in(file, std::ios::binary);
    in.seekg(counted);
    char buf[65536];
    // The last, short block makes read() fail but still leaves its bytes in gcount(), so both are
    // tested.
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        std::streamsize n = in.gcount();
        lineCount += size_t(std::count(buf, buf + n, '\n'));
        counted += n;
    }
    return lineCount;
}

bool LogWatch::waitForLines(size_t lines, Clock::duration timeout) {
    auto until = Clock::now() + timeout;
    while (countLines() < lines) {
        if (Clock::now() > until) {
            return false;
        }
        waitForChange(until);
    }
    return true;
}

// Takes the highest-numbered processor this thread may use and removes it from the thread's mask.
// Threads inherit the mask of the one that creates them, so only those started afterwards keep off
// that processor.
int keepProcessorForMeasuring() {
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) < 2) {
        return -1;
    }
    int kept = -1;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
            kept = cpu;
        }
    }
    CPU_CLR(kept, &allowed);
    return sched_setaffinity(0, sizeof allowed, &allowed) == 0 ? kept : -1;
}

// Replaces the inherited mask, which leaves this processor out, by one that holds nothing else.
// Only the calling thread moves.
void measureOn(int processor) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(processor, &one);
    sched_setaffinity(0, sizeof one, &one);
}

Memory memory() {
    Memory m{0, 0};
    std::ifstream status("/proc/self/status");
    std::string key;
    long value;
    std::string unit;
    // Reads the first word of each line and skips the rest of a line that is not wanted. After a
    // match, the next read passes over the line end itself.
    while (status >> key) {
        if (key == "VmRSS:" && status >> value >> unit) {
            m.current = value;
        } else if (key == "VmHWM:" && status >> value >> unit) {
            m.peak = value;
        } else {
            status.ignore(1 << 20, '\n');
        }
    }
    return m;
}

// A missing file gives no lines. An unfinished last line is included here, whereas LogWatch does
// not count it.
std::vector<std::string> logLines(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}

std::string unstamped(const std::string& line) {
    return line.size() >= 26 ? line.substr(26) : line;
}

std::string BenchWindow::shown() {
    OString text = copyText();
    return text.getText() ? text.getText() : "";
}

// The last recorded paint is tested before any sleep, so a text already on show returns at once
// with the time of that paint. On a timeout, at keeps its old value.
bool BenchWindow::waitForPaint(const std::string& tail, Clock::duration timeout,
                               Clock::time_point& at) {
    std::unique_lock guard(paintLock);
    if (!paintDone.wait_for(guard, timeout, [&] { return painted.ends_with(tail); })) {
        return false;
    }
    at = paintedAt;
    return true;
}

// An empty function removes the hook. One replaced while a message is being handled still gets its
// second call for that message, so whatever it captures has to live until then.
void BenchWindow::setHook(Hook newHook) {
    auto made = newHook ? std::make_shared<const Hook>(std::move(newHook)) : nullptr;
    std::lock_guard guard(hookLock);
    hook = made;
}

MRESULT BenchWindow::handleMessage(ULONG msg, MPARAM mp1, MPARAM mp2) {
    std::shared_ptr<const Hook> called;
    {
        // Takes a share of the hook and lets go of the lock before calling it. The hook may then
        // call setHook() itself, and the calls before and after the message go to the same hook.
        std::lock_guard guard(hookLock);
        called = hook;
    }
    if (called) {
        (*called)(msg, mp1, true);
    }
    MRESULT result = MainWindow::handleMessage(msg, mp1, mp2);
    // The text and the time are recorded after the base class has painted, so the time stands for
    // a finished paint.
    if (msg == WM_PAINT) {
        OString text = copyText();
        {
            std::lock_guard guard(paintLock);
            painted = text.getText() ? text.getText() : "";
            paintedAt = Clock::now();
        }
        paintDone.notify_all();
    }
    if (called) {
        (*called)(msg, mp1, false);
    }
    return result;
}

int runWithProgram(int argc, char** argv, const std::function<void()>& prepare,
                   const std::function<bool(BenchWindow& window)>& body) {
    char pattern[] = "/tmp/ringtrak-bench-XXXXXX";
    if (!mkdtemp(pattern)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string dir = pattern;
    // The program's settings, phone book, log and history go to the user's
    // folders unless a settings file stands beside the program: every one of
    // those folders is this run's own, and the working folder is the data
    // folder, where the benchmark writes its phone book and reads the log.
    const std::string beside = std::filesystem::read_symlink("/proc/self/exe").string() + ".INI";
    if (std::filesystem::exists(beside)) {
        std::fprintf(stderr,
                     "bench: %s stands beside the benchmark and would be used and changed; "
                     "move it away\n",
                     beside.c_str());
        std::filesystem::remove_all(dir);
        return 1;
    }
    const std::string data = dir + "/data/ringtrak";
    std::filesystem::create_directories(data);
    std::filesystem::create_directories(dir + "/config");
    std::filesystem::create_directories(dir + "/home");
    // Only the owner gets access, as the XDG rules ask of a runtime folder.
    mkdir((dir + "/runtime").c_str(), 0700);
    // An X display stays reachable with another HOME.
    if (const char* home = std::getenv("HOME");
        home && std::getenv("DISPLAY") && !std::getenv("XAUTHORITY")) {
        // Has to come before HOME is changed below, since the default place of the X authority
        // file is derived from the old HOME.
        setenv("XAUTHORITY", (std::string(home) + "/.Xauthority").c_str(), 1);
    }
    setenv("HOME", (dir + "/home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (dir + "/cache").c_str(), 1);
    setenv("XDG_STATE_HOME", (dir + "/state").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (dir + "/runtime").c_str(), 1);
    socketPath = dir + "/line.sock";
    setenv("RINGTRAK_SIM_SOCKET", socketPath.c_str(), 1);
    setenv("LIBPATH", RINGTRAK_BENCH_BIN_DIR, 1);
    setenv("DPATH", RINGTRAK_BENCH_BIN_DIR, 1);
    if (!std::getenv("DISPLAY")) {
        // The last argument 0 keeps a platform that the caller has already chosen.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    }
    std::filesystem::current_path(data);
    {
        std::ofstream book("RINGTRAK.PBK", std::ios::binary);
        for (int i = 0; i < PHONEBOOK_ENTRIES; ++i) {
            book << numberOf(i) << ";" << callerOf(i) << "\r\n";
        }
    }
    // Runs after the folders and variables are set, so it can use them, and before the application
    // object exists, so the program sees what it changes.
    if (prepare) {
        prepare();
    }

    OXApp app(argc, argv, 10);
    libraryMessageFile = "RINGTRAK.MSG";
    if (registerProgramResources() != NO_ERROR) {
        std::fprintf(stderr, "bench: the program's resources could not be registered\n");
        return 1;
    }
    // This program has no help file beside it; nobody answers the box.
    PmSeamAnswerMessageBoxes(std::vector<ULONG>(16, MBID_OK));
    auto* window = new BenchWindow(&app);

    bool ok = false;
    // A log written by `prepare` is already there: the started line comes
    // after it.
    const size_t linesBefore = logLines().size();
    // ok is written on this thread and read only after join(), so it needs no lock.
    std::thread runner([&] {
        // The log is asked, not the status line, which shows the sizing
        // text (with "started" in it) first.
        // Then what the line says of itself; the calls come after both.
        LogWatch watch("RINGTRAK.LOG");
        if (!watch.waitForLines(linesBefore + 2, std::chrono::seconds(30)) ||
            logLines()[linesBefore].find("ISDN-Interface started") == std::string::npos ||
            logLines()[linesBefore + 1].find("Line: ") == std::string::npos) {
            std::fprintf(stderr, "bench: the line did not start\n");
        } else {
            ok = body(*window);
        }
        // Posted on the failure path too; without it the message loop would go on and join() would
        // never be reached.
        WinPostMsg(window->frameWindow(), WM_QUIT, 0, 0);
    });
    window->runApplication();
    runner.join();
    // The start-up work has to end before the window it belongs to is deleted.
    window->startupWork().wait();
    delete window;
    std::error_code ignored;
    // Leaves the data folder before it is removed. Errors in clearing up do not change the result.
    std::filesystem::current_path("/", ignored);
    std::filesystem::remove_all(dir, ignored);
    return ok && targetsMet() ? 0 : 1;
}

void report(const char* label, double value, const char* unit, const char* target) {
    std::printf("%s:\t%.3f %s\t(target: %s)\n", label, value, unit, target);
    std::fflush(stdout);
}

namespace {

// Never reset, so one missed figure decides the exit code of the whole process.
bool missed = false;

void reportChecked(const char* label, double value, const char* unit, const char* target,
                   bool met) {
    std::printf("%s:\t%.3f %s\t(target: %s)%s\n", label, value, unit, target,
                met ? "" : "  MISSED");
    std::fflush(stdout);
    missed = missed || !met;
}

} // namespace

// A value equal to the bound meets it. A NaN fails the comparison and so counts as missed, here
// and in reportAtLeast().
void reportAtMost(const char* label, double value, const char* unit, const char* target,
                  double most) {
    reportChecked(label, value, unit, target, value <= most);
}

void reportAtLeast(const char* label, double value, const char* unit, const char* target,
                   double least) {
    reportChecked(label, value, unit, target, value >= least);
}

bool targetsMet() {
    return !missed;
}

int repeatRuns(int argc, char** argv) {
    int runs = 1;
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) {
        // --runs and its number are left out of the child's arguments; otherwise each child would
        // start runs of its own.
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::atoi(argv[++i]);
        } else {
            args.push_back(argv[i]);
        }
    }
    if (runs <= 1) {
        return -1;
    }
    // These pointers refer to the strings in args, which must not change until the last child has
    // been started.
    std::vector<char*> childArgv;
    for (std::string& a : args) {
        childArgv.push_back(a.data());
    }
    childArgv.push_back(nullptr);

    // label -> (unit and target, values)
    std::vector<std::string> order;
    std::map<std::string, std::pair<std::string, std::vector<double>>> collected;
    int failure = 0;
    for (int run = 1; run <= runs; ++run) {
        int out[2];
        if (pipe(out) != 0) {
            return 1;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        pid_t pid;
        int rc = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, childArgv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // The parent has to close its writing end, or the read loop below would never see the end
        // of the output.
        close(out[1]);
        if (rc != 0) {
            close(out[0]);
            return 1;
        }
        std::string text;
        char buf[4096];
        ssize_t n;
        // Empties the pipe before waiting for the child: a child blocked on a full pipe would
        // never exit.
        while ((n = read(out[0], buf, sizeof buf)) > 0) {
            text.append(buf, size_t(n));
        }
        close(out[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        std::printf("run %d of %d:\n%s", run, runs, text.c_str());
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            failure = failure ? failure : 1;
        }
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            // A figure is a line with two tabs and a label before the first, as reportChecked()
            // prints it. Other output is shown above but not collected.
            size_t tab = line.find('\t');
            size_t second = tab == std::string::npos ? tab : line.find('\t', tab + 1);
            if (second == std::string::npos || tab == 0) {
                continue;
            }
            std::string label = line.substr(0, tab);
            if (label.back() == ':') {
                label.pop_back();
            }
            std::string rest = line.substr(tab + 1);
            char* end = nullptr;
            double value = std::strtod(rest.c_str(), &end);
            if (!collected.count(label)) {
                order.push_back(label);
            }
            auto& [tail, values] = collected[label];
            // strtod stops behind the number, so "1.250 ms", a tab and "(target: 2 ms)" leave "
            // ms", the tab and the target. The unit keeps its leading space, which is why the
            // summary prints it directly after the value.
            tail = std::string(end);
            if (tail.ends_with("  MISSED")) {
                // The mark belongs to a single run, so its 8 characters, two spaces and MISSED,
                // are cut from the target text.
                tail.resize(tail.size() - 8);
            }
            values.push_back(value);
        }
    }
    std::printf("median of %d runs:\n", runs);
    for (const std::string& label : order) {
        auto& [tail, values] = collected[label];
        size_t tab = tail.find('\t');
        std::string unit = tail.substr(0, tab);
        std::string target = tab == std::string::npos ? "" : tail.substr(tab + 1);
        // The count shows when a figure is missing from some runs, for instance because a run
        // ended early; the median covers only the values there are.
        std::printf("  %s: %.3f%s  %s  (%zu of %d runs)\n", label.c_str(), median(values),
                    unit.c_str(), target.c_str(), values.size(), runs);
    }
    return failure;
}

} // namespace bench
