/*
 * Runs a real mpv process on a test session's private bus and talks to it through gdbus calls. The
 * constructor does the whole start: it checks the needed programs, writes the sound file, forks,
 * and polls until the player reports the wanted state. The bus name found on the way decides what
 * follows: while it is empty, ok() is false and status() gives an empty text. The process id is
 * kept apart from the name, so the destructor ends the child even when the start did not succeed.
 */
#include "tests/support/MediaPlayers.h"

#include "tests/support/E2eProgram.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <fstream>
#include <regex>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr const char* MPV = "/usr/bin/mpv";
constexpr const char* PLUGIN = "/usr/lib/mpv-mpris/mpris.so";

// Puts the lowest byte first, as WAV fields need on any machine: little(out, 8000, 4) writes 0x40
// 0x1F 0x00 0x00. `bytes` may be at most 4, the size of the value.
void little(std::ofstream& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.put(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

// The quoted names in a reply of gdbus: ['a', 'b'] or (<'Playing'>,).
std::vector<std::string> quoted(const std::string& reply) {
    std::vector<std::string> out;
    const std::regex word("'([^']*)'");
    for (auto it = std::sregex_iterator(reply.begin(), reply.end(), word);
         it != std::sregex_iterator(); ++it) {
        // Group 1 leaves the quotes out, so (<'Playing'>,) gives Playing. A reply without quoted
        // text gives an empty list.
        out.push_back((*it)[1]);
    }
    return out;
}

} // namespace

std::string MediaPlayer::missing() {
    if (access(MPV, X_OK) != 0) {
        return "mpv is not installed";
    }
    if (access(PLUGIN, R_OK) != 0) {
        return "mpv's MPRIS plugin (mpv-mpris) is not installed";
    }
    if (access("/usr/bin/gdbus", X_OK) != 0) {
        return "gdbus is not installed";
    }
    return "";
}

std::string MediaPlayer::soundFile(const std::string& dir) {
    // A second of quiet 8 kHz mono: all a player needs to play in a loop.
    const std::string path = dir + "/quiet.wav";
    // A file already there is kept, so players sharing a folder share the sound and none rewrites
    // it while another plays it.
    if (access(path.c_str(), R_OK) == 0) {
        return path;
    }
    constexpr std::uint32_t RATE = 8000;
    constexpr std::uint32_t SAMPLES = RATE;
    std::ofstream out(path, std::ios::binary);
    out << "RIFF";
    // The RIFF size leaves out its own first eight bytes: 36 header bytes and 16000 of samples
    // make 16036, in a file of 16044.
    little(out, 36 + SAMPLES * 2, 4);
    out << "WAVEfmt ";
    // The 16-byte format block: PCM, one channel, 8000 samples a second, 16000 bytes a second, 2
    // bytes a sample, 16 bits.
    little(out, 16, 4);
    little(out, 1, 2);
    little(out, 1, 2);
    little(out, RATE, 4);
    little(out, RATE * 2, 4);
    little(out, 2, 2);
    little(out, 16, 2);
    out << "data";
    little(out, SAMPLES * 2, 4);
    for (std::uint32_t i = 0; i < SAMPLES; ++i) {
        little(out, 0, 2);
    }
    return path;
}

MediaPlayer::MediaPlayer(const DesktopSession& session, const std::string& dir, bool paused)
    : session(session) {
    // Leaves the process id at -1 and the name empty, so ok() is false and the destructor has
    // nothing to end.
    if (!missing().empty() || !session.ok()) {
        return;
    }
    const std::string sound = soundFile(dir);
    // The endless loop keeps the one-second sound from ending, so the player stays in its state
    // until a test changes it.
    std::vector<std::string> argv{MPV,
                                  "--no-config",
                                  std::string("--script=") + PLUGIN,
                                  "--no-video",
                                  "--ao=null",
                                  "--loop=inf",
                                  "--no-terminal",
                                  "--idle=no"};
    if (paused) {
        argv.push_back("--pause");
    }
    argv.push_back(sound);
    // This is the child's whole environment: the bus variable leads the plugin to the session's
    // private bus, and the home folders point into the test's own.
    const std::vector<std::string> env{"PATH=/usr/bin:/bin", "HOME=" + dir,
                                       "XDG_CONFIG_HOME=" + dir, "XDG_RUNTIME_DIR=" + dir,
                                       session.busVariable()};
    // These pointers refer into argv and env, which must stay unchanged until the fork. Both lists
    // end with a null pointer, as execve requires.
    std::vector<char*> args, envp;
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    for (const std::string& e : env) {
        envp.push_back(const_cast<char*>(e.c_str()));
    }
    envp.push_back(nullptr);
    pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        execve(args[0], args.data(), envp.data());
        // Reached only when execve failed; _exit leaves without running the parent's exit handlers
        // or flushing its copied buffers.
        _exit(127);
    }
    if (pid < 0) {
        return;
    }
    // Its name on the bus: the MPRIS name whose owner is this process.
    const std::string wanted = paused ? "Paused" : "Playing";
    E2eProgram::waitUntil([&] {
        const SimRun names = session.tool(
            "gdbus", {"call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                      "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.ListNames"});
        for (const std::string& name : quoted(names.out)) {
            if (name.rfind("org.mpris.MediaPlayer2.", 0) != 0) {
                continue;
            }
            const SimRun owner =
                session.tool("gdbus", {"call", "--session", "--dest", "org.freedesktop.DBus",
                                       "--object-path", "/org/freedesktop/DBus", "--method",
                                       "org.freedesktop.DBus.GetConnectionUnixProcessID", name});
            // The id must stand between a space or bracket and a comma, so 711 does not match a
            // reply such as (uint32 4711,).
            if (owner.out.find(" " + std::to_string(pid) + ",") != std::string::npos ||
                owner.out.find("(" + std::to_string(pid) + ",") != std::string::npos) {
                // Trades the MPRIS name for the connection's unique one, which the bus gives to no
                // other connection later.
                const SimRun unique =
                    session.tool("gdbus", {"call", "--session", "--dest", "org.freedesktop.DBus",
                                           "--object-path", "/org/freedesktop/DBus", "--method",
                                           "org.freedesktop.DBus.GetNameOwner", name});
                const std::vector<std::string> found = quoted(unique.out);
                if (!found.empty()) {
                    busName = found[0];
                }
            }
        }
        // Having the name is not enough: the player can be on the bus before it reports the wanted
        // state.
        return !busName.empty() && status() == wanted;
    });
    // The limit passed. Clearing the name makes ok() false, while the process stays until vanish()
    // ends it.
    if (status() != wanted) {
        busName.clear();
    }
}

MediaPlayer::~MediaPlayer() {
    vanish();
}

void MediaPlayer::vanish() {
    if (pid <= 0) {
        return;
    }
    // The wait collects the ended child and is repeated when a signal interrupts it. Setting the
    // id to -1 afterwards makes a second call, such as the destructor's, do nothing.
    kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    pid = -1;
}

std::string MediaPlayer::status() const {
    if (busName.empty()) {
        return "";
    }
    const SimRun reply = session.tool("gdbus", {"call", "--session", "--dest", busName,
                                                "--object-path", "/org/mpris/MediaPlayer2",
                                                "--method", "org.freedesktop.DBus.Properties.Get",
                                                "org.mpris.MediaPlayer2.Player", "PlaybackStatus"});
    const std::vector<std::string> words = quoted(reply.out);
    return reply.exitCode == 0 && !words.empty() ? words[0] : "";
}

bool MediaPlayer::waitFor(const std::string& wanted) const {
    return E2eProgram::waitUntil([&] { return status() == wanted; }, 10000);
}

void MediaPlayer::tell(const std::string& method) const {
    // The reply is not looked at; a test sees the effect through waitFor().
    session.tool("gdbus", {"call", "--session", "--dest", busName, "--object-path",
                           "/org/mpris/MediaPlayer2", "--method",
                           "org.mpris.MediaPlayer2.Player." + method});
}
