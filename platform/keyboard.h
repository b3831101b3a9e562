// The local keyboard: raw bytes from the sysop terminal, decoded into PC keys.
//
// Ordinary bytes arrive as themselves; extended keys as a 0 followed by the
// PC scan code on the next read (F1-F10 3Bh-44h, Shift-F1-F10 54h-5Dh, Alt
// letters, Home 47h, Up 48h, PgUp 49h, Left 4Bh, Right 4Dh, End 4Fh, Down 50h,
// PgDn 51h, Ins 52h, Del 53h, Ctrl-Left 73h, Ctrl-Right 74h). A lone ESC is
// ESC after a short wait.
//
// The decoder knows the sequences of xterm, VT220, rxvt and the Linux console.
// A complete escape sequence it does not know is swallowed whole, so a key the
// door has no use for never reaches the caller's input as stray letters. A
// character the terminal sends in UTF-8 arrives as its CP437 byte, or not at
// all when code page 437 has no such character.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// The decoder: a resumable feed function over a plain struct, no I/O inside.
struct key_decoder {
    std::uint8_t pending[16];  // bytes of an unfinished escape sequence
    std::size_t npending;
    std::uint64_t pending_since_ms;  // when the last of them arrived
    bool discarding;           // inside an unknown sequence too long to hold
};

// Output of the decoder: up to a few keys per input byte, each one byte
// (ordinary key) or two bytes (0, scan code).
struct key_sink {
    void (*put)(void* ctx, std::uint8_t byte);
    void* ctx;
};

void key_decoder_reset(key_decoder& d);
// Feeds one byte received at time now_ms.
void key_decoder_feed(key_decoder& d, std::uint8_t byte, std::uint64_t now_ms, const key_sink& out);
// Called when no byte came: a sequence left unfinished for the ESC wait
// (ms) becomes its bytes as ordinary keys (a lone ESC is ESC).
void key_decoder_timeout(key_decoder& d, std::uint64_t now_ms, const key_sink& out);
constexpr std::uint64_t key_escape_wait_ms = 50;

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
