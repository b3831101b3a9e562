// Finding the first of a few marker bytes in a run of text, sixteen bytes at
// a time. The output pipeline scans every byte it shows for the few that
// need handling (line ends, '@' codes, escapes, control characters); a
// byte-by-byte loop costs several instructions a byte, this a fraction.
//
// The vector type is the compiler's own (GCC and Clang, any target: SSE2 on
// x86-64, NEON on ARM); the bytes past the last whole block are looked up
// one by one in a table of the marks.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace platform {

namespace scan_detail {

typedef std::uint8_t bytes16 __attribute__((vector_size(16)));

template <std::uint8_t... Marks>
struct mark_table {
    bool at[256];
    constexpr mark_table() : at{} { ((at[Marks] = true), ...); }
};
template <std::uint8_t... Marks>
constexpr mark_table<Marks...> marks_of{};

// The index of the first nonzero byte of a block of compare results, 16
// when there is none.
template <typename V>
std::size_t first_set(V v) {
    static_assert(sizeof v == 16);
    std::uint64_t halves[2];
    std::memcpy(halves, &v, sizeof halves);
    if constexpr (std::endian::native == std::endian::little) {
        if (halves[0]) return static_cast<std::size_t>(std::countr_zero(halves[0])) / 8;
        if (halves[1]) return 8 + static_cast<std::size_t>(std::countr_zero(halves[1])) / 8;
    } else {
        if (halves[0]) return static_cast<std::size_t>(std::countl_zero(halves[0])) / 8;
        if (halves[1]) return 8 + static_cast<std::size_t>(std::countl_zero(halves[1])) / 8;
    }
    return 16;
}

}  // namespace scan_detail

// The index of the first byte of p[0..n) that is one of Marks, or n when
// none is.
template <std::uint8_t First, std::uint8_t... Rest>
std::size_t find_first_of_bytes(const std::uint8_t* p, std::size_t n) {
    using namespace scan_detail;
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        bytes16 block;
        std::memcpy(&block, p + i, sizeof block);
        auto hit = block == First;
        ((hit |= block == Rest), ...);
        const std::size_t at = first_set(hit);
        if (at < 16) return i + at;
    }
    const auto& table = marks_of<First, Rest...>;
    while (i < n && !table.at[p[i]]) ++i;
    return i;
}

}  // namespace platform
