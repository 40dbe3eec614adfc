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

} // namespace bridge

#endif
