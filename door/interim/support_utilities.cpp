// Interim definitions: stand-ins that report what is not built yet. The module
// that owns support/utilities.h replaces them; delete this file when it lands.
#include "door/interim/interim.h"
#include "support/utilities.h"

// Provides weak fallbacks for the text, number, date, path, bit and heap-string helpers, so code
// using them links before their real bodies do. Each body just names itself to interim_missing; no
// string is edited, no number converted and no clock read. Functions that take a non-const
// reference or pointer leave the caller's data as it was, and those that return a value rely on
// interim_missing not returning. A strong definition displaces one function at a time, so real and
// fallback helpers can coexist in one program.
[[gnu::weak]] void upper_case(sstr& s) { interim_missing("upper_case"); }
[[gnu::weak]] sstr upper_cased(std::string_view s) { interim_missing("upper_cased"); }
[[gnu::weak]] void trim_right(sstr& s) { interim_missing("trim_right"); }
[[gnu::weak]] void trim_left(sstr& s) { interim_missing("trim_left"); }
[[gnu::weak]] sstr trimmed_right(std::string_view s) { interim_missing("trimmed_right"); }
[[gnu::weak]] sstr pad_right(std::string_view s, int n) { interim_missing("pad_right"); }
[[gnu::weak]] sstr pad_left(std::string_view s, int n) { interim_missing("pad_left"); }
[[gnu::weak]] int char_pos(char c, std::string_view s) { interim_missing("char_pos"); }
[[gnu::weak]] void replace_all(sstr& s, std::string_view find, std::string_view repl) { interim_missing("replace_all"); }
[[gnu::weak]] bool env_is_on(const char* name) { interim_missing("env_is_on"); }
[[gnu::weak]] void show_ruler(int indent, int width) { interim_missing("show_ruler"); }
// The three value_of_digits functions take the same parameter and differ only in result type,
// which C++ does not allow as an overload, hence separate names. Their ranges differ: 40,000 fits
// the unsigned 16-bit result but not the signed one, which ends at 32,767, and 70,000 fits only
// this 32-bit one.
[[gnu::weak]] std::int32_t value_of_digits(std::string_view s) { interim_missing("value_of_digits"); }
[[gnu::weak]] std::int16_t value_of_digits16(std::string_view s) { interim_missing("value_of_digits16"); }
[[gnu::weak]] std::uint16_t value_of_digits_u16(std::string_view s) { interim_missing("value_of_digits_u16"); }
// The argument is narrowed before the body runs, so the choice among int_text, long_text and
// word_text matters. Passing 40,000 here arrives as -25,536, while passing -1 to word_text arrives
// as 65,535.
[[gnu::weak]] sstr int_text(std::int16_t n) { interim_missing("int_text"); }
[[gnu::weak]] sstr long_text(std::int32_t n) { interim_missing("long_text"); }
[[gnu::weak]] sstr word_text(std::uint16_t n) { interim_missing("word_text"); }
[[gnu::weak]] sstr insert_commas(std::string_view s) { interim_missing("insert_commas"); }
[[gnu::weak]] sstr hex4(std::uint16_t n) { interim_missing("hex4"); }
[[gnu::weak]] sstr two_digits(int n) { interim_missing("two_digits"); }
// Only a bare pointer arrives, with no length, so neither this function nor the other mbf ones can
// check the size of the caller's buffer.
[[gnu::weak]] double mbf_single_to_real(const std::uint8_t* mbf4) { interim_missing("mbf_single_to_real"); }
[[gnu::weak]] void real_to_mbf_single(double v, std::uint8_t* mbf4) { interim_missing("real_to_mbf_single"); }
[[gnu::weak]] std::int32_t mbf_single_to_long(const std::uint8_t* mbf4) { interim_missing("mbf_single_to_long"); }
[[gnu::weak]] void long_to_mbf_single(std::int32_t v, std::uint8_t* mbf4) { interim_missing("long_to_mbf_single"); }
[[gnu::weak]] void mbf_single_zero(std::uint8_t* mbf4) { interim_missing("mbf_single_zero"); }
[[gnu::weak]] void mbf_single_add(std::uint8_t* mbf4, std::int32_t addend) { interim_missing("mbf_single_add"); }
[[gnu::weak]] sstr mbf_single_text(const std::uint8_t* mbf4) { interim_missing("mbf_single_text"); }
[[gnu::weak]] double mbf_double_to_real(const std::uint8_t* mbf8) { interim_missing("mbf_double_to_real"); }
[[gnu::weak]] std::int32_t mbf_double_to_long(const std::uint8_t* mbf8) { interim_missing("mbf_double_to_long"); }
[[gnu::weak]] void real_to_mbf_double(double v, std::uint8_t* mbf8) { interim_missing("real_to_mbf_double"); }
[[gnu::weak]] sstr kbytes_text(const std::uint8_t* mbf8) { interim_missing("kbytes_text"); }
[[gnu::weak]] sstr date_mmddyy() { interim_missing("date_mmddyy"); }
[[gnu::weak]] sstr date_yymmdd() { interim_missing("date_yymmdd"); }
[[gnu::weak]] sstr time_hhmm() { interim_missing("time_hhmm"); }
[[gnu::weak]] sstr yymmdd_to_mmddyy(std::string_view s) { interim_missing("yymmdd_to_mmddyy"); }
// A day has 86,400 seconds, so this result must not be stored in 16 bits. The millisecond count
// below reaches 86,399,999, which still fits a signed 32-bit value.
[[gnu::weak]] std::int32_t seconds_since_midnight() { interim_missing("seconds_since_midnight"); }
// This is a different function from platform::ms_since_midnight, which returns an unsigned value.
// The platform:: prefix in the other one's string is what tells the two apart when interim_missing
// is given a name.
[[gnu::weak]] std::int32_t ms_since_midnight() { interim_missing("ms_since_midnight"); }
[[gnu::weak]] int minutes_since_midnight() { interim_missing("minutes_since_midnight"); }
[[gnu::weak]] void delay_ms(std::uint32_t n) { interim_missing("delay_ms"); }
[[gnu::weak]] bool file_is_new(const char* name) { interim_missing("file_is_new"); }
// The capacity in bstr<50> is part of the return type. Changing it in the header without changing
// it here fails to compile, because two declarations may not differ only in what they return.
[[gnu::weak]] bstr<50> file_name_part(std::string_view path) { interim_missing("file_name_part"); }
[[gnu::weak]] bstr<50> directory_part(std::string_view path) { interim_missing("directory_part"); }
[[gnu::weak]] bstr<50> path_join(std::string_view dir, std::string_view name) { interim_missing("path_join"); }
[[gnu::weak]] bstr<50> path_concat(std::string_view dir, std::string_view name, std::string_view ext) { interim_missing("path_concat"); }
[[gnu::weak]] bool wildcard_match(std::string_view pattern, std::string_view name) { interim_missing("wildcard_match"); }
// The set comes without a size, so the caller must make sure that n falls inside it; the same
// holds for bit_set.
[[gnu::weak]] bool bit_get(const std::uint8_t* set, int n) { interim_missing("bit_get"); }
[[gnu::weak]] void bit_set(std::uint8_t* set, int n, bool on) { interim_missing("bit_set"); }
[[gnu::weak]] bool mask_test(std::uint8_t byte, std::uint8_t mask) { interim_missing("mask_test"); }
// The byte is a reference so that a body can alter it in place. It must be a real std::uint8_t
// variable, since an int will not bind to it.
[[gnu::weak]] void mask_set(std::uint8_t& byte, std::uint8_t mask, bool on) { interim_missing("mask_set"); }
[[gnu::weak]] bool mask_toggle(std::uint8_t& byte, std::uint8_t mask) { interim_missing("mask_toggle"); }
[[gnu::weak]] void savestr(heap_string& h, std::string_view s) { interim_missing("savestr"); }
[[gnu::weak]] void freestr(heap_string& h) { interim_missing("freestr"); }
[[gnu::weak]] void appendstr(heap_string& h, std::string_view s) { interim_missing("appendstr"); }
[[gnu::weak]] void give_up_time_slice() { interim_missing("give_up_time_slice"); }
// As a member defined outside its class, this needs the header to declare view() without a body; a
// second body there would be a redefinition. The string_view result owns no characters, so it must
// not be used after the text it points at is gone.
[[gnu::weak]] std::string_view heap_string::view() const { interim_missing("heap_string::view"); }
