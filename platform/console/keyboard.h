// The local keyboard: raw bytes from the sysop terminal, decoded into PC keys.
//
// Ordinary bytes arrive as themselves; extended keys as a 0 followed by the
// PC scan code on the next read (F1-F10 3Bh-44h, Shift-F1-F10 54h-5Dh, Alt
// letters, Home 47h, Up 48h, PgUp 49h, Left 4Bh, Right 4Dh, End 4Fh, Down 50h,
// PgDn 51h, Ins 52h, Del 53h, Ctrl-Left 73h, Ctrl-Right 74h). A lone ESC is
// ESC after a short wait.
//
// The decoder (platform/console/key_decoder.h, the sysop's table) knows the
// sequences of xterm, VT220, rxvt and the Linux console. A complete escape
// sequence it does not know is swallowed whole, so a key the door has no use
// for never reaches the caller's input as stray letters. A character the
// terminal sends in UTF-8 arrives as its CP437 byte, or not at all when code
// page 437 has no such character.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/console/key_decoder.h"

namespace platform {

// The keyboard the door reads: keys from the sysop terminal (when one is
// attached) and keys that tests push.
bool keyboard_key_waiting();   // polls the terminal once without blocking
std::uint8_t keyboard_read();  // next byte; 0 when none (callers test first)
// Decoded keys, as the door reads them ({0, 17h} is Alt-I); tests use it.
void keyboard_push(const std::uint8_t* bytes, std::size_t n);
// Raw bytes from the sysop terminal, through the decoder.
void keyboard_feed(const std::uint8_t* bytes, std::size_t n);
void keyboard_reset();
// The queue of decoded keys keeps at most this many bytes; keys beyond it are
// dropped whole.
constexpr std::size_t keyboard_queue_limit = 4096;

}  // namespace platform
