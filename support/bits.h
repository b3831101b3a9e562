// Bit sets (bit n is bit n mod 8 of byte n div 8, least significant first:
// the conference bitmaps) and flag masks.
#pragma once

#include <cstdint>

bool bit_get(const std::uint8_t* set, int n);
void bit_set(std::uint8_t* set, int n, bool on);
bool mask_test(std::uint8_t byte, std::uint8_t mask);
void mask_set(std::uint8_t& byte, std::uint8_t mask, bool on);
bool mask_toggle(std::uint8_t& byte, std::uint8_t mask);
