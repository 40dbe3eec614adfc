// Little-endian field access for packed CAPI records.
#ifndef RINGTRAK_DRIVERS_BYTE_ORDER_H
#define RINGTRAK_DRIVERS_BYTE_ORDER_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bridge {

inline uint16_t get16(const uint8_t* p) {
    return uint16_t(p[0] | (p[1] << 8));
}
inline uint32_t get32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Appends fields to a message under construction; length words are patched by the caller.
inline void put8(std::vector<uint8_t>& m, uint8_t v) {
    m.push_back(v);
}
inline void put16(std::vector<uint8_t>& m, uint16_t v) {
    m.push_back(uint8_t(v));
    m.push_back(uint8_t(v >> 8));
}
inline void put32(std::vector<uint8_t>& m, uint32_t v) {
    put16(m, uint16_t(v));
    put16(m, uint16_t(v >> 16));
}
inline void set16(std::vector<uint8_t>& m, size_t at, uint16_t v) {
    m[at] = uint8_t(v);
    m[at + 1] = uint8_t(v >> 8);
}

// The 8-byte header that CAPI 1.1 and CAPI 2.0 messages share; the length
// word is filled in by finishMessage once the message is complete.
inline std::vector<uint8_t> messageHeader(uint16_t applId, uint8_t command, uint8_t subcommand,
                                          uint16_t number) {
    std::vector<uint8_t> m;
    m.reserve(32);
    put16(m, 0);
    put16(m, applId);
    put8(m, command);
    put8(m, subcommand);
    put16(m, number);
    return m;
}
inline std::vector<uint8_t> finishMessage(std::vector<uint8_t> m) {
    set16(m, 0, uint16_t(m.size()));
    return m;
}

} // namespace bridge

#endif
