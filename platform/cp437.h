// Code page 437 and UTF-8: what each byte of the PC text screen looks like,
// and the byte that shows a character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform {

// CP437 to UTF-8 for one byte; bytes below 32 give the glyphs the PC shows.
std::string_view cp437_to_utf8(unsigned char c);
// The CP437 byte (80h-FFh, or the code itself below 80h) that shows a
// Unicode character; -1 when code page 437 has none.
int utf8_to_cp437(std::uint32_t code_point);

// A UTF-8 byte stream turned into CP437, resumable across reads (a
// character split between two reads is finished on the next). Every
// character becomes its CP437 byte, "?" when code page 437 has none; a
// sequence cut short by another byte, a stray continuation byte, an overlong
// form, a surrogate or a value beyond U+10FFFF is dropped. ASCII passes.
struct utf8_decoder {
    std::uint32_t code_point = 0;
    std::uint32_t least = 0;  // the smallest value the sequence may encode
    std::uint8_t left = 0;    // continuation bytes still to come
};
// Decodes n bytes into out (room for n bytes); returns the bytes produced.
std::size_t utf8_decode(utf8_decoder& d, const std::uint8_t* in, std::size_t n, std::uint8_t* out);

}  // namespace platform
