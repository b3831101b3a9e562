// The key decoder: bytes from a terminal in, PC keys out. One decoder serves
// the sysop terminal and the caller's line, each with its own table.
//
// Ordinary bytes come out as themselves, extended keys as a 0 followed by the
// PC scan code (Home 47h, Up 48h, PgUp 49h, Left 4Bh, Right 4Dh, End 4Fh,
// Down 50h, PgDn 51h, Ins 52h, Del 53h, Ctrl-Left 73h, Ctrl-Right 74h; the
// sysop's table adds F1-F10 3Bh-44h, Shift-F1-F10 54h-5Dh and the Alt keys).
//
// On every byte the bytes held so far are looked up: a complete key comes
// out and its bytes are used up; bytes that begin a longer entry wait for the
// next byte or the end of the table's ESC wait (key_decoder_timeout, an event
// the caller of the decoder raises, never a blocking wait); a complete escape
// sequence that no entry knows (CSI or SS3 up to its final byte) is swallowed
// whole, so that a key the door has no use for never arrives as stray text.
// ESC before a byte that begins no sequence with it is ESC, and the byte
// counts anew.
//
// A resumable feed function over a plain struct, no I/O inside: a sequence
// split across reads needs nothing special.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform {

struct key_sequence {
    std::string_view bytes;
    std::uint8_t scan;  // the PC scan code; the key reads as 0, scan
};

// A table and the rules that go with the terminals that use it.
struct key_table {
    const key_sequence* keys;
    std::size_t count;
    // How long an unfinished sequence waits for its next byte.
    std::uint64_t escape_wait_ms;
    // Bytes C2h-F4h begin UTF-8 characters, which come out as their CP437
    // byte (dropped when code page 437 has none).
    bool utf8;
    // NUL and the byte after it are a PC extended key (a terminal in doorway
    // mode sends keys so); otherwise a NUL is dropped.
    bool nul_prefix;
    // At the end of the wait, an unfinished sequence longer than a lone ESC
    // is dropped (otherwise its bytes come out as ordinary keys). A lone ESC
    // is ESC either way.
    bool drop_unfinished;
};

// The sysop terminal: xterm, VT220, rxvt and the Linux console, UTF-8, with
// the function keys and the Alt letters of the sysop keys.
extern const key_table sysop_key_table;
// The caller's terminal: the cursor block (cursor keys, Home, End, Ins, Del,
// PgUp, PgDn, Ctrl-Left, Ctrl-Right) as ANSI, VT220, xterm, rxvt and BBS
// terminals send it, CSI with and without "~", SS3; CP437 bytes (the
// line has turned a UTF-8 caller's characters into CP437 already); a lone
// ESC is ESC after half a second.
extern const key_table caller_key_table;

constexpr std::uint64_t key_escape_wait_ms = 50;      // the sysop's terminal, on the same machine
constexpr std::uint64_t caller_escape_wait_ms = 500;  // a caller's, across a modem or a network

struct key_decoder {
    const key_table* table;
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

void key_decoder_reset(key_decoder& d, const key_table& table = sysop_key_table);
// Feeds one byte received at time now_ms.
void key_decoder_feed(key_decoder& d, std::uint8_t byte, std::uint64_t now_ms, const key_sink& out);
// Called when no byte came: a sequence left unfinished for the table's ESC
// wait is settled (a lone ESC is ESC).
void key_decoder_timeout(key_decoder& d, std::uint64_t now_ms, const key_sink& out);

}  // namespace platform
