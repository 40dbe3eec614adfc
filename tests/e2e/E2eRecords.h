#pragma once
// The settings records as the program stores them, built and read byte for
// byte (little-endian 32-bit fields), so that tests check the stored form
// itself rather than the program's own structures.

#include <cstdint>
#include <cstring>
#include <string>

namespace records {

inline uint32_t word(const std::string& record, size_t index) {
    uint32_t v = 0;
    if (record.size() >= (index + 1) * 4) {
        std::memcpy(&v, record.data() + index * 4, 4);
    }
    return v;
}

inline void putWord(std::string& record, size_t index, uint32_t v) {
    std::memcpy(record.data() + index * 4, &v, 4);
}

// "SWP": fl, cy, cx, y, x, hwndInsertBehind, hwnd, two reserved words.
constexpr size_t SWP_SIZE = 36;
inline std::string swp(int32_t x, int32_t y, int32_t cx, int32_t cy) {
    std::string r(SWP_SIZE, '\0');
    putWord(r, 1, uint32_t(cy));
    putWord(r, 2, uint32_t(cx));
    putWord(r, 3, uint32_t(y));
    putWord(r, 4, uint32_t(x));
    return r;
}
inline int32_t swpX(const std::string& r) {
    return int32_t(word(r, 4));
}
inline int32_t swpY(const std::string& r) {
    return int32_t(word(r, 3));
}

// "PPARMS": foreground, background, then the font name in 80 bytes.
constexpr size_t PRESPARAMS_SIZE = 88;
inline std::string presParams(uint32_t foreground, uint32_t background, const char* font) {
    std::string r(PRESPARAMS_SIZE, '\0');
    putWord(r, 0, foreground);
    putWord(r, 1, background);
    std::memcpy(r.data() + 8, font, std::strlen(font));
    return r;
}
inline std::string font(const std::string& r) {
    return r.size() == PRESPARAMS_SIZE ? std::string(r.c_str() + 8) : std::string();
}

// "EAZIDs": ten slots of 21 bytes; "fEAZ": ten 32-bit flags.
constexpr size_t ALIASES_SIZE = 210;
constexpr size_t FLAGS_SIZE = 40;
inline std::string alias(const std::string& table, size_t slot) {
    return table.size() == ALIASES_SIZE ? std::string(table.c_str() + slot * 21) : std::string();
}

} // namespace records
