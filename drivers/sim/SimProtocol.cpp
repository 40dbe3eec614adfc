/*
 * Finds the path of the control socket and converts between bytes, words or numbers and the text
 * of a request line. The conversions keep no state, so they can be called in any order; those that
 * can fail return false and leave the message to the caller. The path search reads the environment
 * and may make a folder, and it puts the reason in `why` when it refuses one.
 */
#include "drivers/sim/SimProtocol.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

bool SimProtocol::socketPath(bool create, std::string& path, std::string& why) {
    // A variable that is set but empty counts as unset. Paths from these two variables are
    // returned without the folder checks below.
    if (const char* socket = std::getenv("RINGTRAK_SIM_SOCKET"); socket && *socket) {
        path = socket;
        return true;
    }
    if (const char* dir = std::getenv("XDG_RUNTIME_DIR"); dir && *dir) {
        path = std::string(dir) + "/ringtrak-sim.sock";
        return true;
    }
    const char* tmp = std::getenv("TMPDIR");
    // A relative TMPDIR is ignored: the driver and the tool may run in different directories and
    // would look in different places.
    std::string folder = tmp && tmp[0] == '/' ? tmp : "/tmp";
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    folder += "/ringtrak-" + std::to_string(geteuid());
    path = folder + "/ringtrak-sim.sock";

    // A folder we have just made is ours; its mode is set in case the umask took bits away.
    if (create && mkdir(folder.c_str(), 0700) == 0) {
        chmod(folder.c_str(), 0700);
    }
    struct stat st;
    // lstat does not follow a link, so the checks below see the link itself. A mkdir that failed
    // because the folder exists also ends up here.
    if (lstat(folder.c_str(), &st) != 0) {
        if (errno == ENOENT && !create) {
            return true; // nobody has registered: the connection says so
        }
        why = folder + ": " + std::strerror(errno);
        return false;
    }
    const char* problem = nullptr;
    if (S_ISLNK(st.st_mode)) {
        problem = "is a symbolic link";
    } else if (!S_ISDIR(st.st_mode)) {
        problem = "is not a folder";
    } else if (st.st_uid != geteuid()) {
        problem = "belongs to another user";
    } else if ((st.st_mode & 07777) != 0700) {
        problem = "is open to other users";
    }
    if (problem) {
        char detail[64];
        std::snprintf(detail, sizeof detail, " (owner %u, mode %04o)", unsigned(st.st_uid),
                      unsigned(st.st_mode & 07777));
        why = folder + " " + problem + detail +
              "; refusing to use it for the simulated line's socket: remove it, or set "
              "XDG_RUNTIME_DIR or RINGTRAK_SIM_SOCKET";
        return false;
    }
    return true;
}

std::string SimProtocol::toHex(const uint8_t* data, size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 0x0F];
    }
    return out;
}

static int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

bool SimProtocol::fromHex(std::string_view text, std::vector<uint8_t>& out) {
    out.clear();
    int high = -1;
    for (char c : text) {
        if (c == ' ' || c == '\t') {
            if (high >= 0) {
                return false;
            }
            continue;
        }
        int d = hexDigit(c);
        if (d < 0) {
            return false;
        }
        if (high < 0) {
            high = d;
        } else {
            // For "4f", high is 4 and d is 15, which gives 0x4F.
            out.push_back(static_cast<uint8_t>(high << 4 | d));
            high = -1;
        }
    }
    // A digit left without its partner fails. Empty text succeeds with no bytes, so a caller that
    // needs some must check.
    return high < 0;
}

std::vector<std::string> SimProtocol::words(std::string_view line) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
            ++i;
        }
        size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
            ++i;
        }
        if (i > start) {
            out.emplace_back(line.substr(start, i - start));
        }
    }
    return out;
}

bool SimProtocol::parseWord(std::string_view text, uint16_t& value) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    // Five digits are enough for 65535 and keep v far from overflowing; the range check below then
    // refuses 65536 to 99999.
    if (text.empty() || text.size() > 5) {
        return false;
    }
    unsigned long v = 0;
    for (char c : text) {
        int d = hexDigit(c);
        // hexDigit also accepts letters, so the base check is what refuses "1a" without its 0x.
        if (d < 0 || d >= base) {
            return false;
        }
        v = v * base + d;
    }
    if (v > 0xFFFF) {
        return false;
    }
    value = static_cast<uint16_t>(v);
    return true;
}
