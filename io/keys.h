// The key values the input layer answers besides the keys themselves.
#pragma once

#include <cstdint>

constexpr std::uint8_t key_ctrl_k = 0x0B;        // output cancelled (the caller's or sysop's Ctrl-K)
constexpr std::uint8_t key_carrier_lost = 0xE3;  // carrier lost, or the call is ending
constexpr std::uint8_t key_none = 0xFF;          // nothing: a sysop key was handled, or a timed wait ran out
