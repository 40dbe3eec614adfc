// ringtrak-sim: rings, hangs up and inspects the simulated ISDN line that a
// registered program has opened.

#include "drivers/sim/SimProtocol.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Goes to standard output for help and to standard error after a usage error. The defaults named
// in it are plain text, so they must be kept in step with ring() (EAZ '0', type 0x81), demo (1500)
// and waitRegistered() (10000).
const char* const USAGE =
    "usage: ringtrak-sim COMMAND [ARGUMENTS]\n"
    "  ring [NUMBER] [--eaz D] [--type HH] [--screening HH]\n"
    "                          an incoming call; prints its PLCI. No NUMBER: an\n"
    "                          empty number. --eaz: the called EAZ octet (default 0);\n"
    "                          --type: octet 3 (default 81); --screening: octet 3a\n"
    "  hangup [PLCI] [--answered-elsewhere | --cause N]\n"
    "                          the call is cleared (default: the latest call); the\n"
    "                          info says normal clearing (0x3490, nobody answered),\n"
    "                          --answered-elsewhere: another terminal answered\n"
    "                          (0x349A), --cause: the Q.850 cause N, 1 to 127 (0x3480|N)\n"
    "  answer [PLCI] [--extension N]\n"
    "                          another terminal answers the call, extension N if given\n"
    "                          (a call details indication); its hangup then tells\n"
    "                          the seconds talked\n"
    "  info [PLCI]             an information indication for the call\n"
    "  lost                    the next fetch reports lost messages\n"
    "  raw HEX...              any bytes, queued as one message\n"
    "  status                  what the program registered and sent, as JSON\n"
    "  play FILE               one command per line; 'sleep MS' pauses\n"
    "  demo [MS]               a short scene of three calls, answered on an extension,\n"
    "                          missed and answered elsewhere, MS apart (default 1500)\n"
    "  wait-registered [MS]    waits until a program has registered (default 10000 ms)\n"
    "  --version               prints the version\n"
    "  -h, --help              prints this text\n"
    "The line listens at $RINGTRAK_SIM_SOCKET, else $XDG_RUNTIME_DIR/ringtrak-sim.sock,\n"
    "else ringtrak-sim.sock in ringtrak-<uid> of $TMPDIR or /tmp, a folder that must be\n"
    "yours alone (mode 0700).\n";

// Busy is the one outcome requestPatiently() tries again. NoLine means that nothing was sent;
// Refused also covers a connection that ended without a known reply.
enum class Outcome { Answered, Refused, NoLine, Busy };

// One request, one reply. `reply` is the text after OK or ERR, or what went wrong.
Outcome request(const std::string& line, std::string& reply) {
    std::string path, why;
    if (!SimProtocol::socketPath(false, path, why)) {
        reply = why;
        return Outcome::NoLine;
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // sun_path has to hold the path and its closing zero, so a path of exactly sizeof sun_path
    // bytes is refused too. The copy below relies on this, as it takes size() + 1 bytes.
    if (path.size() >= sizeof addr.sun_path) {
        reply = "the socket path is too long: " + path;
        return Outcome::NoLine;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        reply = std::string("socket: ") + std::strerror(errno);
        return Outcome::NoLine;
    }
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        // Saved first, because close() may change errno.
        int err = errno;
        close(fd);
        // ENOENT means there is no socket file; ECONNREFUSED means the file was left behind but
        // nobody listens on it any more. Both come down to no running line.
        reply = err == ENOENT || err == ECONNREFUSED
                    ? "no simulated line is registered (nothing listens at " + path + ")"
                    : path + ": " + std::strerror(err);
        return Outcome::NoLine;
    }
    // A socket someone else put at the path is not our line.
    ucred peer{};
    socklen_t size = sizeof peer;
    // The kernel supplies these credentials, so the process at the other end cannot choose them.
    // The check comes before the first byte is sent.
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != geteuid()) {
        close(fd);
        reply = path + " belongs to another user; refusing to talk to it";
        return Outcome::NoLine;
    }
    std::string out = line + "\n";
    size_t done = 0;
    while (done < out.size()) {
        // MSG_NOSIGNAL turns a peer that has gone into an error return; without it SIGPIPE would
        // end the tool. A failed send only leaves the loop, so a reply that was already written is
        // still read below.
        ssize_t n = send(fd, out.data() + done, out.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    std::string in;
    char buf[4096];
    ssize_t n;
    // A reply has no length or end mark: it ends when the line closes the connection. The line
    // must therefore close after its answer, or this loop keeps waiting.
    while ((n = read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0) {
            in.append(buf, static_cast<size_t>(n));
        }
    }
    close(fd);
    // Just the last newline goes, so a reply of several lines keeps its inner ones.
    if (!in.empty() && in.back() == '\n') {
        in.pop_back();
    }
    // rfind(text, 0) == 0 tests how the reply starts. "OK 257" gives "257", as three characters
    // are skipped, and a bare "OK" gives an empty reply.
    if (in.rfind("OK", 0) == 0) {
        reply = in.size() > 3 ? in.substr(3) : "";
        return Outcome::Answered;
    }
    if (in.rfind("BUSY ", 0) == 0) {
        reply = in.substr(5);
        return Outcome::Busy;
    }
    if (in.rfind("ERR ", 0) == 0) {
        reply = in.substr(4);
        return Outcome::Refused;
    }
    // Counted as Refused and not as Busy, so requestPatiently() does not send a request again
    // whose effect is unknown.
    reply = "the simulated line closed the connection without an answer";
    return Outcome::Refused;
}

// A full queue is waited out, as a caller waits for the line: the program is
// draining it. Only a program that stops fetching for long makes this fail.
Outcome requestPatiently(const std::string& line, std::string& reply) {
    using namespace std::chrono;
    // A steady clock, so setting the system time neither cuts the wait short nor stretches it. The
    // deadline is looked at only after a Busy, so at least one request is made, and when time runs
    // out the last Busy is returned with its text.
    auto deadline = steady_clock::now() + seconds(30);
    Outcome outcome;
    while ((outcome = request(line, reply)) == Outcome::Busy && steady_clock::now() < deadline) {
        std::this_thread::sleep_for(milliseconds(1));
    }
    return outcome;
}

// Turns an outcome into an exit code. Replies go to standard output and errors to standard error,
// so a script can capture a PLCI without picking it out of messages.
int send(const std::string& line, bool print = true) {
    std::string reply;
    if (requestPatiently(line, reply) != Outcome::Answered) {
        std::cerr << "ringtrak-sim: " << reply << "\n";
        return 1;
    }
    if (print && !reply.empty()) {
        // endl flushes, so under play a reply is visible before a following sleep even when the
        // output is a pipe.
        std::cout << reply << std::endl;
    }
    return 0;
}

// Returns the exit code, so that a command can end with "return usageError(...)".
int usageError(const std::string& what) {
    std::cerr << "ringtrak-sim: " << what << "\n" << USAGE;
    return 1;
}

// Takes exactly two digits with or without 0x: "A3" and "0xA3" both give 0xA3, while "3" and "0x3"
// are refused for their length. On failure `value` keeps what it had, so the caller's default
// stands.
bool parseOctet(std::string text, uint8_t& value) {
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text = text.substr(2);
    }
    std::vector<uint8_t> bytes;
    if (text.size() != 2 || !SimProtocol::fromHex(text, bytes)) {
        return false;
    }
    value = bytes[0];
    return true;
}

// The calling party number as a CONNECT_IND carries it: octet 3, octet 3a
// when a screening octet is given, then the digits. Bit 8 of octet 3 tells
// whether octet 3a follows; octet 3a always has it set.
int ring(const std::vector<std::string>& args) {
    std::string number;
    bool haveNumber = false;
    uint8_t eaz = '0', type = 0x81, screening = 0;
    bool haveScreening = false;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        bool option = a == "--eaz" || a == "--type" || a == "--screening";
        // Checked once for all three options, so each ++i below stays inside args.
        if (option && i + 1 >= args.size()) {
            return usageError(a + " needs a value");
        }
        if (a == "--eaz") {
            if (args[++i].size() != 1) {
                return usageError("--eaz takes one character, the EAZ octet");
            }
            eaz = static_cast<uint8_t>(args[i][0]);
        } else if (a == "--type") {
            if (!parseOctet(args[++i], type)) {
                return usageError("--type takes two hexadecimal digits");
            }
        } else if (a == "--screening") {
            if (!parseOctet(args[++i], screening)) {
                return usageError("--screening takes two hexadecimal digits");
            }
            // A flag of its own, because 0 is a screening octet a user may give and so cannot
            // stand for "none".
            haveScreening = true;
        } else if (a.rfind("--", 0) == 0 || haveNumber) {
            // Reached by an unknown option and by a second number. A number that itself starts
            // with "--" cannot be given.
            return usageError("ring: unexpected argument " + a);
        } else {
            number = a;
            haveNumber = true;
        }
    }
    for (unsigned char c : number) {
        if (c < 0x20 || c > 0x7E) {
            return usageError("the number must be printable ASCII (IA5) characters");
        }
    }
    std::vector<uint8_t> content;
    if (haveScreening) {
        // Bit 8 is forced whatever the user typed: --type 81 --screening 23 becomes 01 A3, the
        // same bytes as --type 01 --screening A3.
        content.push_back(type & 0x7F);
        content.push_back(screening | 0x80);
    } else {
        // Without octet 3a the bit must be set, so --type 01 alone still sends 81.
        content.push_back(type | 0x80);
    }
    content.insert(content.end(), number.begin(), number.end());
    // 255 counts the octets before the digits too, which leaves 254 digits, or 253 with a
    // screening octet.
    if (content.size() > 255) {
        return usageError("the number is too long for its structure");
    }
    // For "ring 301 --eaz 1" the first word carries the byte 31 and the second the bytes 81 33 30
    // 31. An empty number still sends its octet 3, so the second word is never empty.
    return send("ring " + SimProtocol::toHex(&eaz, 1) + " " +
                SimProtocol::toHex(content.data(), content.size()));
}

// hangup [PLCI] [--answered-elsewhere | --cause N] and answer [PLCI]
// [--extension N], as the requests "hangup [PLCI] [info WORD]" and "answer
// [PLCI] [extension HEX]".
int callEnd(const std::vector<std::string>& args) {
    // One parser serves both commands, and this flag decides which options exist. An option of the
    // other command falls through to "unexpected argument".
    const bool hangup = args[0] == "hangup";
    std::string line = args[0];
    bool havePlci = false, haveInfo = false, haveExtension = false;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (hangup && a == "--answered-elsewhere") {
            if (haveInfo) {
                return usageError("hangup takes one of --answered-elsewhere and --cause");
            }
            haveInfo = true;
            line += " info 0x349A";
        } else if (hangup && a == "--cause") {
            uint16_t cause = 0;
            // The bound is tested first, so args[i + 1] is read only when it exists.
            if (i + 1 >= args.size() || !SimProtocol::parseWord(args[i + 1], cause) || cause < 1 ||
                cause > 127) {
                return usageError("--cause takes a Q.850 cause, 1 to 127");
            }
            if (haveInfo) {
                return usageError("hangup takes one of --answered-elsewhere and --cause");
            }
            haveInfo = true;
            char info[16];
            // Cause 17 (0x11) gives 0x3491, and cause 26 (0x1A) gives 0x349A, the same as
            // --answered-elsewhere. As the cause is at most 127, the OR touches the low seven bits
            // alone and the result stays within 0x3481 to 0x34FF.
            std::snprintf(info, sizeof info, " info 0x%04X", 0x3480 | cause);
            line += info;
            ++i;
        } else if (!hangup && a == "--extension") {
            if (i + 1 >= args.size() || haveExtension) {
                return usageError("--extension takes one name or number");
            }
            const std::string& extension = args[++i];
            // Unsigned on purpose: the bytes of a UTF-8 name above 0x7F pass. As signed values
            // they would be negative and be refused as control characters.
            for (unsigned char c : extension) {
                if (c < 0x20 || c == 0x7F) {
                    return usageError("the extension must not hold control characters");
                }
            }
            // The limit counts bytes, not characters, so a name with accented letters reaches it
            // sooner.
            if (extension.empty() || extension.size() > 255) {
                return usageError("the extension takes 1 to 255 bytes");
            }
            haveExtension = true;
            // In hexadecimal an extension with spaces remains one word of the request.
            line += " extension " +
                    SimProtocol::toHex(reinterpret_cast<const uint8_t*>(extension.data()),
                                       extension.size());
        } else if (a.rfind("--", 0) == 0 || havePlci) {
            return usageError(args[0] + ": unexpected argument " + a);
        } else {
            uint16_t plci = 0;
            // Parsed only to refuse a bad PLCI here; the request carries the text as it was typed.
            if (!SimProtocol::parseWord(a, plci)) {
                return usageError(args[0] + " takes a PLCI, 0x-prefixed or decimal");
            }
            havePlci = true;
            line += " " + a;
        }
    }
    return send(line);
}

// Declared ahead because play() and demo() call command(), which in turn calls them.
int command(const std::vector<std::string>& args, bool nested);

void pause(unsigned ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Runs the lines in order and stops at the first one that fails, returning its exit code; reaching
// the end of the input gives 0. Empty lines and # lines are skipped but still counted, so the
// number in the error message matches the file.
int play(std::istream& in, const std::string& name) {
    std::string line;
    for (int lineNumber = 1; std::getline(in, line); ++lineNumber) {
        // A file with CR LF line ends would otherwise leave the CR on its last word.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        std::vector<std::string> words = SimProtocol::words(line);
        if (words.empty() || words[0][0] == '#') {
            continue;
        }
        int rc;
        // Handled here and not in command(), so sleep works in a play file but is an unknown
        // command on the command line.
        if (words[0] == "sleep") {
            uint16_t ms = 0;
            rc = words.size() == 2 && SimProtocol::parseWord(words[1], ms) ? 0 : 1;
            if (rc) {
                std::cerr << "ringtrak-sim: sleep takes milliseconds, at most 65535\n";
            } else {
                pause(ms);
            }
        } else {
            // nested = true makes play and demo unknown commands here, so a file cannot call
            // itself without end.
            rc = command(words, true);
        }
        if (rc) {
            std::cerr << "ringtrak-sim: " << name << ":" << lineNumber << ": stopped\n";
            return rc;
        }
    }
    return 0;
}

// No step names a PLCI, so each answer and hangup acts on the latest call and must follow its own
// ring. Pauses fall between steps only: seven steps at 1500 ms take about 9 seconds.
int demo(unsigned pauseMs) {
    struct Step {
        const char* say;
        std::vector<std::string> args;
    };
    // Each way a call can end: answered on an extension that says so,
    // missed, and answered by another phone on the bus that says only that.
    const Step steps[] = {
        {"A known caller, 301234567, rings EAZ/MSN 1", {"ring", "301234567", "--eaz", "1"}},
        {"extension 21 answers", {"answer", "--extension", "21"}},
        {"and they hang up after the talk", {"hangup", "--answered-elsewhere"}},
        {"An unknown caller, 6543210, rings EAZ/MSN 0", {"ring", "6543210"}},
        {"and hangs up unanswered: a missed call", {"hangup"}},
        {"An anonymous caller rings EAZ/MSN 2",
         {"ring", "--eaz", "2", "--type", "01", "--screening", "A3"}},
        {"another phone on the line takes the call", {"hangup", "--answered-elsewhere"}},
    };
    bool first = true;
    for (const Step& step : steps) {
        if (!first) {
            pause(pauseMs);
        }
        first = false;
        // Flushed so that the text shows before the command starts, which may have to wait for a
        // busy line.
        std::cout << step.say << ": " << std::flush;
        if (int rc = command(step.args, true)) {
            return rc;
        }
    }
    return 0;
}

// Asks again every 20 ms. It uses request() and not requestPatiently(), since every outcome other
// than Answered, Busy included, is simply polled again until the time is up.
int waitRegistered(const std::vector<std::string>& args) {
    unsigned long limit = 10000;
    if (args.size() > 2) {
        return usageError("wait-registered takes at most one time-out");
    }
    if (args.size() == 2) {
        char* end = nullptr;
        limit = std::strtoul(args[1].c_str(), &end, 10);
        // strtoul stops at the first character it cannot use, so "10s" leaves *end at 's'. An
        // empty text leaves *end at zero and needs its own test.
        if (args[1].empty() || *end) {
            return usageError("wait-registered takes the time-out in milliseconds");
        }
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit);
    std::string reply;
    for (;;) {
        // Asked before the deadline is looked at, so a time-out of 0 still makes one try. `reply`
        // keeps the reason of the last failure for the message below.
        if (request("ping", reply) == Outcome::Answered) {
            return 0;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            std::cerr << "ringtrak-sim: no program registered within " << limit << " ms (" << reply
                      << ")\n";
            return 1;
        }
        pause(20);
    }
}

// args must not be empty: main() and play() see to that, and each demo step has a command.
// `nested` is set when play() or demo() calls.
int command(const std::vector<std::string>& args, bool nested) {
    const std::string& cmd = args[0];
    auto joined = [&args] {
        std::string s;
        for (const std::string& a : args) {
            s += (s.empty() ? "" : " ") + a;
        }
        return s;
    };
    if (cmd == "ring") {
        return ring(args);
    }
    if (cmd == "hangup" || cmd == "answer") {
        return callEnd(args);
    }
    if (cmd == "info") {
        if (args.size() > 2) {
            return usageError(cmd + " takes at most one PLCI");
        }
        return send(joined());
    }
    if (cmd == "lost" || cmd == "status") {
        if (args.size() != 1) {
            return usageError(cmd + " takes no arguments");
        }
        return send(cmd);
    }
    if (cmd == "raw") {
        std::vector<uint8_t> bytes;
        std::string hex;
        for (size_t i = 1; i < args.size(); ++i) {
            // The arguments are joined before they are decoded, so "raw 08 00" and "raw 0800"
            // queue the same message.
            hex += args[i];
        }
        if (!SimProtocol::fromHex(hex, bytes) || bytes.empty()) {
            return usageError("raw takes the message bytes in hexadecimal");
        }
        return send("raw " + SimProtocol::toHex(bytes.data(), bytes.size()));
    }
    if (cmd == "wait-registered") {
        return waitRegistered(args);
    }
    // In a nested call both tests fail, and the command ends at "unknown command" below.
    if (!nested && cmd == "play") {
        if (args.size() != 2) {
            return usageError("play takes one file name, or - for standard input");
        }
        if (args[1] == "-") {
            return play(std::cin, "standard input");
        }
        std::ifstream file(args[1]);
        if (!file) {
            std::cerr << "ringtrak-sim: cannot read " << args[1] << ": " << std::strerror(errno)
                      << "\n";
            return 1;
        }
        return play(file, args[1]);
    }
    if (!nested && cmd == "demo") {
        uint16_t pauseMs = 1500;
        if (args.size() > 2 || (args.size() == 2 && !SimProtocol::parseWord(args[1], pauseMs))) {
            return usageError("demo takes at most the pause between steps in milliseconds");
        }
        return demo(pauseMs);
    }
    return usageError("unknown command: " + cmd);
}

#ifndef RINGTRAK_VERSION
#error "RINGTRAK_VERSION is set by the build"
#endif

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        return usageError("no command");
    }
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help" || args[0] == "--version") {
        if (args.size() > 1) {
            return usageError("stray argument " + args[1] + " after " + args[0]);
        }
        std::cout << (args[0] == "--version" ? "ringtrak-sim " RINGTRAK_VERSION "\n" : USAGE);
        // The flush makes a failed write, such as to a full disk, show in the exit code.
        return std::cout.flush() ? 0 : 1;
    }
    return command(args, false);
}
