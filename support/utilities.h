// String, number, date and time utilities shared by the whole door.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/sstr.h"

// Text.
void upper_case(sstr& s);
sstr upper_cased(std::string_view s);
void trim_right(sstr& s);   // removes trailing codes 0..32
void trim_left(sstr& s);
sstr trimmed_right(std::string_view s);
sstr pad_right(std::string_view s, int n);  // left-justify in n (n at most 80), cut to n
sstr pad_left(std::string_view s, int n);   // right-justify, never cut
int char_pos(char c, std::string_view s);   // 1-based, 0 when absent
void replace_all(sstr& s, std::string_view find, std::string_view repl);  // at most 10 replacements
bool env_is_on(const char* name);
void show_ruler(int indent, int width);

// Numbers.
std::int32_t value_of_digits(std::string_view s);
std::int16_t value_of_digits16(std::string_view s);
std::uint16_t value_of_digits_u16(std::string_view s);
sstr int_text(std::int16_t n);
sstr long_text(std::int32_t n);
sstr word_text(std::uint16_t n);
sstr insert_commas(std::string_view s);
sstr hex4(std::uint16_t n);
sstr two_digits(int n);

// MBF numbers: the door's real is a double; singles keep 24 mantissa bits.
double mbf_single_to_real(const std::uint8_t* mbf4);
void real_to_mbf_single(double v, std::uint8_t* mbf4);
std::int32_t mbf_single_to_long(const std::uint8_t* mbf4);
void long_to_mbf_single(std::int32_t v, std::uint8_t* mbf4);
void mbf_single_zero(std::uint8_t* mbf4);
void mbf_single_add(std::uint8_t* mbf4, std::int32_t addend);
sstr mbf_single_text(const std::uint8_t* mbf4);
double mbf_double_to_real(const std::uint8_t* mbf8);
std::int32_t mbf_double_to_long(const std::uint8_t* mbf8);
void real_to_mbf_double(double v, std::uint8_t* mbf8);  // for writing test fixtures and tools
sstr kbytes_text(const std::uint8_t* mbf8);

// Dates and times (two-digit years are the year minus 1900, modulo 100).
sstr date_mmddyy();
sstr date_yymmdd();
sstr time_hhmm();
sstr yymmdd_to_mmddyy(std::string_view s);
std::int32_t seconds_since_midnight();
std::int32_t ms_since_midnight();
int minutes_since_midnight();
void delay_ms(std::uint32_t n);
bool file_is_new(const char* name);

// Paths and names (results cut to 50).
bstr<50> file_name_part(std::string_view path);
bstr<50> directory_part(std::string_view path);
bstr<50> path_join(std::string_view dir, std::string_view name);
bstr<50> path_concat(std::string_view dir, std::string_view name, std::string_view ext);
bool wildcard_match(std::string_view pattern, std::string_view name);

// Bit sets.
bool bit_get(const std::uint8_t* set, int n);
void bit_set(std::uint8_t* set, int n, bool on);
bool mask_test(std::uint8_t byte, std::uint8_t mask);
void mask_set(std::uint8_t& byte, std::uint8_t mask, bool on);
bool mask_toggle(std::uint8_t& byte, std::uint8_t mask);

// Heap strings: an owned short string of exactly its length, or none.
struct heap_string {
    char* p = nullptr;  // length byte then the bytes
    bool present() const { return p != nullptr; }
    std::string_view view() const;
};
void savestr(heap_string& h, std::string_view s);
void freestr(heap_string& h);
void appendstr(heap_string& h, std::string_view s);

// Idle: releases the processor (one bounded poll).
void give_up_time_slice();

// Module state: the date and time texts of the file file_is_new looked at last.
struct utilities_state {
    bstr<6> file_date;  // yymmdd
    bstr<5> file_time;  // hh:mm
};
extern utilities_state utilities;
void utilities_init();
