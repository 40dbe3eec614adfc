#pragma once
// What the benchmarks share: a working folder with a phone book, the
// simulated line's control socket, a watch on the log file that sleeps until
// the file changes (so that the measuring thread never takes the processor
// from the threads it measures), and the program's own main window run on
// this thread while the benchmark runs on another.

#include "app/MainWindow.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

constexpr int PHONEBOOK_ENTRIES = 10000;

// "0301" and six digits: entry `entry` of the benchmarks' phone book.
std::string numberOf(int entry);
// The description of that entry.
std::string callerOf(int entry);
std::string hex(const std::string& bytes);
// The ring request for a call from that entry to EAZ `eaz` (a digit).
std::string ringRequest(int entry, char eaz);
// The call line without its stamp, as the log shows it.
std::string expectedLine(int entry, char eaz);
long long fileSize(const std::string& name);

// Statistics of a sample, in the sample's unit.
struct Figures {
    double median;
    double p99;
    double max;
};
Figures figures(std::vector<double> sample);
double median(std::vector<double> sample);

// One request to the simulated line, one reply line ("" when the line could
// not be reached).
std::string lineRequest(const std::string& request);
// Rings until the line takes the call: a full queue ("BUSY") is tried again
// shortly, as a caller waits for the line. The reply, or "" after 30 s.
// `full`, when given, counts the answers that found the queue full.
std::string ringPatiently(const std::string& request, long* full = nullptr);

// Sleeps until the log file changes (inotify), never spinning.
class LogWatch {
public:
    explicit LogWatch(const std::string& name);
    ~LogWatch();
    LogWatch(const LogWatch&) = delete;
    LogWatch& operator=(const LogWatch&) = delete;

    // Waits until the file is larger than `size`; false after `timeout`.
    bool waitForSize(long long size, Clock::duration timeout);
    // Waits until the file holds `lines` complete lines; false after `timeout`.
    bool waitForLines(size_t lines, Clock::duration timeout);

private:
    // Sleeps until the next change or `until`.
    void waitForChange(Clock::time_point until);
    size_t countLines();

    std::string file;
    int fd;
    long long counted = 0;
    size_t lineCount = 0;
};

// Keeps one processor for a measuring thread: every thread this one starts
// from now on runs on the others. The processor, or -1 when there is only
// one. Call it first thing, before any other thread exists.
int keepProcessorForMeasuring();
// Moves the calling thread onto that processor.
void measureOn(int processor);

// The process's resident set now and at its peak, in KB.
struct Memory {
    long current;
    long peak;
};
Memory memory();

// The log's lines, line ends removed.
std::vector<std::string> logLines(const std::string& name = "RINGTRAK.LOG");
// The line without its 26-character stamp.
std::string unstamped(const std::string& line);

// The main window with what a benchmark wants to see of it: the latest
// paint, and a hook around every message it handles.
class BenchWindow : public MainWindow {
public:
    using MainWindow::MainWindow;

    std::string shown();
    // Waits, asleep, until a paint has shown a text ending with `tail`; the
    // time of that paint. false after `timeout`.
    bool waitForPaint(const std::string& tail, Clock::duration timeout, Clock::time_point& at);

    // `hook` is called on the GUI thread before and after each message is
    // handled, from now on. Any thread.
    using Hook = std::function<void(ULONG msg, MPARAM mp1, bool before)>;
    void setHook(Hook hook);

    MRESULT handleMessage(ULONG msg, MPARAM mp1, MPARAM mp2) override;

private:
    std::mutex hookLock;
    std::shared_ptr<const Hook> hook;
    std::mutex paintLock;
    std::condition_variable paintDone;
    std::string painted;
    Clock::time_point paintedAt;
};

// Prepares a temporary folder of its own that stands for HOME and every XDG
// folder, so that nothing of the user's is read or written; its data folder
// is the current directory from now on, with a phone book of
// PHONEBOOK_ENTRIES entries, the simulated line's socket and the program's
// files found in the build. A settings file beside the benchmark, which the
// program would use and change, is refused. Then it runs the program's
// main window on this thread and `body` on another until `body` returns.
// `prepare` runs before the program starts (to write a log, set the line's
// environment). The exit code: 1 when `body` returned false, a figure missed
// its target or the line did not start.
int runWithProgram(int argc, char** argv, const std::function<void()>& prepare,
                   const std::function<bool(BenchWindow& window)>& body);

// One figure of a run: printed for the reader with its target, and in a
// form that repeatRuns collects.
void report(const char* label, double value, const char* unit, const char* target);
// The same for a figure with a bound: a figure beyond it is marked MISSED,
// and targetsMet() is false from then on.
void reportAtMost(const char* label, double value, const char* unit, const char* target,
                  double most);
void reportAtLeast(const char* label, double value, const char* unit, const char* target,
                   double least);
// False once a figure missed its bound; runWithProgram then exits 1.
bool targetsMet();

// With "--runs N" among the arguments (N > 1), runs this program N times
// with the other arguments, prints each run's output and then the median of
// every figure reported; the exit code of the first run that failed, or 0.
// -1 when the arguments ask for a single run, which the caller then does.
int repeatRuns(int argc, char** argv);

} // namespace bench
