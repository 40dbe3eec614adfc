// Help library: how long a large help library takes to load, to show its
// contents and its index, and to show one panel by its id.
//
// The library is generated: PANELS panels with ids from 1 up, every tenth
// one followed by a panel that repeats its id (which the loader skips), each
// panel a heading and a few lines of text with a link.
//
//   bench_help_library [PANELS]        (default 20000, at most 65535)
//
// Every step is timed from the request until the help window has laid out
// what it shows. Runs under Qt's offscreen platform unless QT_QPA_PLATFORM
// says otherwise. Run it on a quiet machine; it is not a test.

#include "platform/pm/Pm.h"
#include "platform/pm/PmTestSeam.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsOf(const std::function<void()>& step) {
    Clock::time_point start = Clock::now();
    step();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void writeLibrary(const std::string& path, unsigned panels) {
    std::ofstream out(path);
    out << ".title Benchmark Help\n";
    for (unsigned id = 1; id <= panels; ++id) {
        out << ".panel " << id << " Topic " << (id * 7919u) % 100003u << "\n"
            << "This panel tells about topic " << id << ".\n\n"
            << "See [[" << (id % panels) + 1 << "|the next topic]].\n";
        if (id % 10 == 0)
            out << ".panel " << id << " A repeated id\nNever shown.\n";
    }
}

} // namespace

int main(int argc, char** argv) {
    unsigned panels = 20000;
    if (argc > 1) {
        char* end = nullptr;
        unsigned long n = std::strtoul(argv[1], &end, 10);
        if (*end || n == 0 || n > 0xFFFF) {
            std::fprintf(stderr, "usage: %s [PANELS]   (1 to 65535)\n", argv[0]);
            return 2;
        }
        panels = static_cast<unsigned>(n);
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);

    char pattern[] = "/tmp/ringtrak-bench-help-XXXXXX";
    if (!mkdtemp(pattern)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::filesystem::path dir = pattern;
    // Whatever the windowing layer keeps of its own stays in this folder.
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
        setenv(variable, dir.c_str(), 1);
    }
    std::string library = (dir / "bench.HLP").string();
    writeLibrary(library, panels);

    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    HELPINIT hi{};
    hi.cb = sizeof hi;
    hi.pszHelpWindowTitle = "Benchmark Help";
    hi.pszHelpLibraryName = library.c_str();
    HWND help = 0;
    double load = millisecondsOf([&] { help = WinCreateHelpInstance(hab, &hi); });
    if (!help) {
        std::fprintf(stderr, "the library did not load: return code 0x%lx\n",
                     static_cast<unsigned long>(hi.ulReturnCode));
        return 1;
    }
    auto shown = [&](ULONG msg, MPARAM mp1) {
        return millisecondsOf([&] {
            WinSendMsg(help, msg, mp1, 0);
            // A few rounds of the loop: the window shows and paints.
            int rounds = 0;
            PmSeamRunUntil([&] { return ++rounds > 5; }, 600000);
        });
    };
    double contents = shown(HM_HELP_CONTENTS, 0);
    double index = shown(HM_HELP_INDEX, 0);
    double panel = shown(HM_DISPLAY_HELP, panels);

    std::printf("help library of %u panels (%u repeated ids skipped)\n", panels, panels / 10);
    std::printf("  load      %10.1f ms\n", load);
    std::printf("  contents  %10.1f ms\n", contents);
    std::printf("  index     %10.1f ms\n", index);
    std::printf("  panel     %10.1f ms\n", panel);

    WinDestroyHelpInstance(help);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    std::filesystem::remove_all(dir);
    return 0;
}
