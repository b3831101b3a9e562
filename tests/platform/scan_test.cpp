// The marker scan must find exactly what a byte-by-byte search finds: at
// every position of a block and across block ends, with no mark at all, with
// several marks, and with bytes above 7Fh (which a signed compare would
// confuse with others).
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "platform/scan.h"

namespace {

std::size_t naive(const std::vector<std::uint8_t>& v, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (v[i] == '\r' || v[i] == '\n' || v[i] == 0x1A || v[i] == '@') return i;
    return n;
}

std::size_t scanned(const std::vector<std::uint8_t>& v, std::size_t n) {
    return platform::find_first_of_bytes<'\r', '\n', 0x1A, '@'>(v.data(), n);
}

TEST(marker_scan, finds_a_single_mark_at_every_position_of_every_length) {
    for (std::uint8_t mark : {std::uint8_t('\r'), std::uint8_t('\n'), std::uint8_t(0x1A), std::uint8_t('@')}) {
        for (std::size_t n = 0; n <= 70; ++n) {
            std::vector<std::uint8_t> v(n + 1, 0xC4);  // one byte past the end, never looked at
            v[n] = '@';
            EXPECT_EQ(scanned(v, n), n) << "no mark within " << n;
            for (std::size_t at = 0; at < n; ++at) {
                std::vector<std::uint8_t> w = v;
                w[at] = mark;
                EXPECT_EQ(scanned(w, n), at) << "mark " << int(mark) << " at " << at << " of " << n;
            }
        }
    }
}

TEST(marker_scan, agrees_with_a_byte_by_byte_search_on_random_text) {
    std::mt19937 random(27);
    // Near-misses of the marks (0x0B, 0x0C, 0x1B, 0x40 ^ 0x80, 0x8D...) are
    // common in the text, so that a loose compare would be caught.
    const std::uint8_t alphabet[] = {'a', ' ', 0x0B, 0x0C, 0x0E, 0x1B, 0x19, 0x3F, 0x41, 0xC0, 0x8D, 0x8A,
                                     0x9A, 0xC4, 0xFF, 0x00, '\r', '\n', 0x1A, '@'};
    for (int round = 0; round < 4000; ++round) {
        const std::size_t n = random() % 100;
        std::vector<std::uint8_t> v(n);
        const unsigned rare = 1 + random() % 40;  // how seldom a mark comes
        for (auto& b : v) {
            unsigned pick = random() % (16 * rare + 4);
            b = pick < 16 * rare ? alphabet[pick % 16] : alphabet[16 + pick % 4];
        }
        ASSERT_EQ(scanned(v, n), naive(v, n)) << "round " << round;
    }
}

}  // namespace
