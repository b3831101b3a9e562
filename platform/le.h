// Little-endian field access for host-file records, at explicit byte offsets.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

inline std::uint16_t get_le16(const void* p) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}
inline void put_le16(void* p, std::uint16_t v) {
    auto* b = static_cast<std::uint8_t*>(p);
    b[0] = static_cast<std::uint8_t>(v);
    b[1] = static_cast<std::uint8_t>(v >> 8);
}
inline std::uint32_t get_le32(const void* p) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
           (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}
inline void put_le32(void* p, std::uint32_t v) {
    auto* b = static_cast<std::uint8_t*>(p);
    for (int i = 0; i < 4; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A fixed-width, blank-padded text field of a host record.
template <std::size_t N>
struct field {
    char b[N];
    std::string_view view() const { return std::string_view(b, N); }
    // Stores s left-justified, padded with blanks (cut to N).
    void set(std::string_view s) {
        std::size_t n = s.size() < N ? s.size() : N;
        std::memcpy(b, s.data(), n);
        std::memset(b + n, ' ', N - n);
    }
    void fill(char c) { std::memset(b, c, N); }
};

// A 16-bit little-endian field of a host record.
struct le16 {
    std::uint8_t b[2];
    std::uint16_t get() const { return get_le16(b); }
    std::int16_t get_signed() const { return static_cast<std::int16_t>(get_le16(b)); }
    void set(std::uint16_t v) { put_le16(b, v); }
};
