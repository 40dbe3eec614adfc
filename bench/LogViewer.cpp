// The log viewer: how long the Logfile command's dialog takes to show a big
// call log, and how much memory it takes for it.
//
//   bench_log_viewer [MB ...]        (default 1 10 100)
//
// For each size a log of call lines as the program writes them is made in a
// temporary folder, and a process of its own opens the real log dialog on it
// under the offscreen platform, so that its peak memory is that dialog's
// alone. Printed per size:
//   shown   from the command until the view has painted text, with the
//           cursor at the end of what it holds
//   whole   until the view holds the whole file
//   peak    peak resident memory of the whole process, Qt included
//   growth  the peak less what the process had before the dialog opened
//   text    the growth less that of an empty log (the dialog itself), per
//           byte of the log
// with the targets beside them. A process that takes longer than the limit
// (RINGTRAK_BENCH_LIMIT seconds, default 300) is ended and reported so.
// Run it on a quiet machine; it is not a test.

#include "dialogs/LogDlg.h"
#include "lib/pm/OApp.h"
#include "platform/pm/PmTestSeam.h"
#include "resources/ProgramResources.h"
#include "resources/ResourceIds.h"

#include <QEvent>
#include <QPlainTextEdit>
#include <QScrollBar>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A figure of /proc/self/status in KiB ("VmRSS", "VmHWM").
long statusKiB(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const size_t keyLength = std::strlen(key);
    while (std::getline(in, line)) {
        if (line.compare(0, keyLength, key) == 0 && line.size() > keyLength &&
            line[keyLength] == ':') {
            return std::atol(line.c_str() + keyLength + 1);
        }
    }
    return -1;
}

// Call lines with CR LF, as the program appends them, to size bytes; returns
// how many characters the view shows for them (a CR LF is one line end).
long long writeLog(const std::string& name, long long size) {
    static const char* const callers[] = {"Office", "Anonymous", "03012345678", "Mother",
                                          "Dr. Schmidt, Praxis am Markt"};
    std::string text;
    text.reserve(static_cast<size_t>(size) + 128);
    long long lines = 0;
    char line[160];
    while (static_cast<long long>(text.size()) < size) {
        const int n = std::snprintf(
            line, sizeof line, "Wed Jul  2 %02lld:%02lld:%02lld 1997  %s calling EAZ/MSN %lld\r\n",
            lines / 3600 % 24, lines / 60 % 60, lines % 60, callers[lines % 5], lines % 10);
        text.append(line, static_cast<size_t>(n));
        ++lines;
    }
    text.resize(static_cast<size_t>(size));
    long long shown = static_cast<long long>(text.size());
    for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) {
        --shown;
    }
    std::ofstream(name, std::ios::binary).write(text.data(), static_cast<std::streamsize>(size));
    return shown;
}

// Notes the first paint of the view that shows text (any paint for an
// empty log).
class PaintWatch : public QObject {
public:
    PaintWatch(QPlainTextEdit* view, bool empty) : view(view), empty(empty) {
        view->viewport()->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && !painted && (empty || !view->document()->isEmpty())) {
            painted = true;
            paintedAt = Clock::now();
        }
        return false;
    }
    QPlainTextEdit* view;
    bool empty;
    bool painted = false;
    Clock::time_point paintedAt;
};

// The child: opens the dialog on the file and prints one line of figures.
int openDialog(const char* file, long long expected, double limit) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    OApp app(10);
    if (registerProgramResources() != NO_ERROR) {
        std::fprintf(stderr, "resources cannot be registered\n");
        return 1;
    }
    const long before = statusKiB("VmRSS");
    const Clock::time_point start = Clock::now();
    LogDlg* dialog = new LogDlg(nullptr, file);
    auto* view = qobject_cast<QPlainTextEdit*>(
        PmSeamWidget(WinWindowFromID(dialog->hwnd, ResourceIds::LOG_VIEW)));
    if (!view) {
        std::fprintf(stderr, "the dialog has no view\n");
        return 1;
    }
    PaintWatch watch(view, expected == 0);
    // A paint of what the constructor put in counts too.
    view->viewport()->update();
    const ULONG limitMs = static_cast<ULONG>(limit * 1000);
    auto held = [&] { return view->document()->characterCount() - 1; };
    const bool shown = PmSeamRunUntil([&] { return watch.painted; }, limitMs);
    const double shownSeconds =
        shown ? std::chrono::duration<double>(watch.paintedAt - start).count() : -1;
    const bool whole = PmSeamRunUntil([&] { return held() >= expected; }, limitMs);
    const double wholeSeconds = whole ? secondsSince(start) : -1;
    const bool atEnd = view->textCursor().position() == held();
    std::printf("%.3f %.3f %ld %ld %lld %d\n", shownSeconds, wholeSeconds, before,
                statusKiB("VmHWM"), static_cast<long long>(held()), atEnd ? 1 : 0);
    std::fflush(stdout);
    // The process ends here: closing a view of 100 MB is not what is measured.
    _exit(0);
}

struct Result {
    bool finished = false;
    double shown = -1, whole = -1;
    long beforeKiB = 0, peakKiB = 0;
    long long held = 0;
    int atEnd = 0;
};

Result runChild(const char* self, const std::string& file, long long expected, double limit) {
    int out[2];
    if (pipe(out) != 0) {
        std::perror("pipe");
        std::exit(1);
    }
    const std::string expectedText = std::to_string(expected);
    const std::string limitText = std::to_string(limit);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        execl(self, self, "--open", file.c_str(), expectedText.c_str(), limitText.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    Result result;
    const Clock::time_point start = Clock::now();
    int status = 0;
    for (;;) {
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            break;
        }
        if (secondsSince(start) > limit + 30) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            close(out[0]);
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    char line[256] = {};
    ssize_t n = read(out[0], line, sizeof line - 1);
    close(out[0]);
    if (n > 0 &&
        std::sscanf(line, "%lf %lf %ld %ld %lld %d", &result.shown, &result.whole,
                    &result.beforeKiB, &result.peakKiB, &result.held, &result.atEnd) == 6) {
        result.finished = true;
    }
    return result;
}

std::string seconds(double s, double limit) {
    char text[32];
    if (s < 0) {
        std::snprintf(text, sizeof text, "> %.0f s", limit);
    } else {
        std::snprintf(text, sizeof text, "%.3f s", s);
    }
    return text;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "--open") == 0) {
        return openDialog(argv[2], std::atoll(argv[3]), std::atof(argv[4]));
    }
    std::vector<long long> sizes;
    for (int i = 1; i < argc; ++i) {
        const long long mb = std::atoll(argv[i]);
        if (mb <= 0) {
            std::fprintf(stderr, "usage: %s [MB ...]\n", argv[0]);
            return 2;
        }
        sizes.push_back(mb);
    }
    if (sizes.empty()) {
        sizes = {1, 10, 100};
    }
    const char* limitText = std::getenv("RINGTRAK_BENCH_LIMIT");
    const double limit = limitText ? std::atof(limitText) : 300;

    char pattern[] = "/tmp/ringtrak-bench-log-XXXXXX";
    if (!mkdtemp(pattern)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string dir = pattern;
    // The children inherit it: whatever the windowing layer keeps of its
    // own stays in this folder.
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
        setenv(variable, dir.c_str(), 1);
    }
    const std::string self = std::filesystem::canonical("/proc/self/exe").string();

    std::printf("Log viewer: Logfile command until the dialog shows the log\n");
    std::printf("%8s %10s %10s %10s %10s %10s   %s\n", "log", "shown", "whole", "peak", "growth",
                "for text", "target");
    const std::string file = dir + "/RINGTRAK.LOG";
    // An empty log: what the dialog itself costs.
    writeLog(file, 0);
    const Result empty = runChild(self.c_str(), file, 0, limit);
    const long dialogKiB = empty.finished ? empty.peakKiB - empty.beforeKiB : 0;
    // A size that missed a target, or whose view was wrong, makes the run fail.
    bool missed = false;
    for (long long mb : sizes) {
        const long long size = mb * 1000 * 1000;
        const long long expected = writeLog(file, size);
        const Result r = runChild(self.c_str(), file, expected, limit);
        const double target = mb <= 10 ? 1.0 : 5.0;
        char peak[32] = "-", growth[32] = "-", text[32] = "-";
        if (r.finished) {
            std::snprintf(peak, sizeof peak, "%.0f MB", r.peakKiB * 1.024 / 1000);
            std::snprintf(growth, sizeof growth, "%.0f MB",
                          (r.peakKiB - r.beforeKiB) * 1.024 / 1000);
            std::snprintf(text, sizeof text, "%.1fx",
                          (r.peakKiB - r.beforeKiB - dialogKiB) * 1024.0 /
                              static_cast<double>(size));
        }
        const bool met = r.finished && r.shown <= target && r.peakKiB * 1.024 / 1000 <= 2 * mb &&
                         r.atEnd && r.whole >= 0 && r.held == expected;
        missed = missed || !met;
        std::printf("%5lld MB %10s %10s %10s %10s %10s   shown <= %.0f s, peak <= %lld MB%s%s%s\n",
                    mb, seconds(r.finished ? r.shown : -1, limit).c_str(),
                    seconds(r.finished ? r.whole : -1, limit).c_str(), peak, growth, text, target,
                    2 * mb, r.finished && !r.atEnd ? "  (cursor not at the end)" : "",
                    r.finished && r.whole >= 0 && r.held != expected ? "  (text differs)" : "",
                    met ? "" : "  MISSED");
        std::fflush(stdout);
        std::filesystem::remove(file);
    }
    std::printf("growth: peak less the memory before the dialog opened; for text: growth less an\n"
                "empty log's (%.0f MB, the dialog itself), per byte of the log\n",
                dialogKiB * 1.024 / 1000);
    std::filesystem::remove_all(dir);
    return missed ? 1 : 0;
}
