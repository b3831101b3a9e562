// Code page 437 and UTF-8: what each byte of the PC text screen looks like,
// and the byte that shows a character.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

// CP437 to UTF-8 for one byte; bytes below 32 give the glyphs the PC shows.
std::string_view cp437_to_utf8(unsigned char c);
// The CP437 byte (80h-FFh, or the code itself below 80h) that shows a
// Unicode character; -1 when code page 437 has none.
int utf8_to_cp437(std::uint32_t code_point);

}  // namespace platform
