// Bit sets and flag masks.
#include "support/bits.h"

#include "platform/sstr.h"

// Reads and changes single bits in byte arrays and masks within one byte; a negative bit number is
// ignored, but the array's length is not known here, so callers must keep n inside it.
bool bit_get(const std::uint8_t* set, int n) {
    if (n < 0) return false;
    return (set[n >> 3] >> (n & 7)) & 1;
}

void bit_set(std::uint8_t* set, int n, bool on) {
    if (n < 0) return;
    auto bit = static_cast<std::uint8_t>(1u << (n & 7));
    if (on) set[n >> 3] |= bit;
    else set[n >> 3] &= static_cast<std::uint8_t>(~bit);
}

bool mask_test(std::uint8_t byte, std::uint8_t mask) { return (byte & mask) != 0; }

void mask_set(std::uint8_t& byte, std::uint8_t mask, bool on) {
    if (on) byte |= mask;
    else byte &= static_cast<std::uint8_t>(~mask);
}

// Returns the state after the flip; with a mask of several bits, true means at least one is now
// set.
bool mask_toggle(std::uint8_t& byte, std::uint8_t mask) {
    byte ^= mask;
    return mask_test(byte, mask);
}
