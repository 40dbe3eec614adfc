#include "drivers/sim/SimProtocol.h"

#include <cstdlib>
#include <unistd.h>

std::string SimProtocol::socketPath() {
    if (const char* path = std::getenv("RINGTRAK_SIM_SOCKET"); path && *path) {
        return path;
    }
    if (const char* dir = std::getenv("XDG_RUNTIME_DIR"); dir && *dir) {
        return std::string(dir) + "/ringtrak-sim.sock";
    }
    return "/tmp/ringtrak-sim-" + std::to_string(getuid()) + ".sock";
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
            out.push_back(static_cast<uint8_t>(high << 4 | d));
            high = -1;
        }
    }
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
    if (text.empty() || text.size() > 5) {
        return false;
    }
    unsigned long v = 0;
    for (char c : text) {
        int d = hexDigit(c);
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
