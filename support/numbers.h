// Numbers: decimal texts of the door's integers, and the Microsoft Binary
// Format reals (MBF) that PCBoard's files hold message numbers, counters and
// byte totals in. The door's real is a double; singles keep 24 mantissa bits.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/sstr.h"

std::int32_t value_of_digits(std::string_view s);
std::int16_t value_of_digits16(std::string_view s);
std::uint16_t value_of_digits_u16(std::string_view s);
sstr int_text(std::int16_t n);
sstr long_text(std::int32_t n);
sstr word_text(std::uint16_t n);
sstr insert_commas(std::string_view s);
sstr hex4(std::uint16_t n);
sstr two_digits(int n);

double mbf_single_to_real(const std::uint8_t* mbf4);
void real_to_mbf_single(double v, std::uint8_t* mbf4);
std::int32_t mbf_single_to_long(const std::uint8_t* mbf4);
// True when the MBF single holds a whole number of 32 bits (0 included),
// which goes into value; false for a fraction or a number out of range.
bool mbf_single_whole(const std::uint8_t* mbf4, std::int32_t& value);
void long_to_mbf_single(std::int32_t v, std::uint8_t* mbf4);
void mbf_single_zero(std::uint8_t* mbf4);
void mbf_single_add(std::uint8_t* mbf4, std::int32_t addend);
sstr mbf_single_text(const std::uint8_t* mbf4);
double mbf_double_to_real(const std::uint8_t* mbf8);
std::int32_t mbf_double_to_long(const std::uint8_t* mbf8);
void real_to_mbf_double(double v, std::uint8_t* mbf8);  // for writing test fixtures and tools
sstr kbytes_text(const std::uint8_t* mbf8);
