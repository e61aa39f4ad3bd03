#pragma once

// Little-endian numbers in a byte array, read and written one byte at a time: never by casting a
// struct or a wider pointer over the bytes, which would depend on the machine's byte order and
// alignment.

#include <cstdint>

namespace morvelin {

constexpr std::uint16_t readLe16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

constexpr std::uint32_t readLe32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

inline void writeLe16(std::uint8_t* out, std::uint16_t value) {
    out[0] = static_cast<std::uint8_t>(value & 0xFF);
    out[1] = static_cast<std::uint8_t>(value >> 8);
}

inline void writeLe32(std::uint8_t* out, std::uint32_t value) {
    writeLe16(out, static_cast<std::uint16_t>(value & 0xFFFF));
    writeLe16(out + 2, static_cast<std::uint16_t>(value >> 16));
}

} // namespace morvelin
