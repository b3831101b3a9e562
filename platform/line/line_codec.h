// What the bytes of the caller's line look like on the wire: telnet, and the
// caller's character set. The door itself speaks CP437 only; on a UTF-8 line
// every byte from 80h up leaves as the UTF-8 character that shows it (the
// table of the local console, platform/cp437.h), and what the caller types
// comes back as CP437. Bytes below 80h (text, CR, LF, BS, BEL, ESC and the
// ANSI sequences) pass unchanged either way: they are the terminal's controls,
// not glyphs. No I/O here; the line moves the bytes.
//
// The settings of a line, as suffixes of DOOR_COMn, in any order:
//   ,telnet   the line speaks telnet and negotiates
//   ,cp437    CP437 (the default, what BBS terminals expect)
//   ,utf8     UTF-8
//   ,auto     asked at the start of a call with ANSI graphics: the terminal
//             is sent a two-byte UTF-8 character and asked where its cursor
//             is; one column on is UTF-8, anything else (or no answer within
//             the wait) is CP437
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/cp437.h"
#include "platform/line/telnet.h"

namespace platform {

enum class line_charset : std::uint8_t { cp437, utf8, detect };

struct line_options {
    bool telnet = false;
    line_charset charset = line_charset::cp437;
};
// Takes the suffixes off `value` (the last one given wins where two name a
// character set); what is left is the line's place.
line_options take_line_options(std::string& value);

struct line_codec {
    bool telnet = false;
    bool utf8 = false;
    telnet_decoder telnet_in;
    utf8_decoder utf8_in;
};

// The bytes that carry one byte of the door: 1 to 3, into out.
std::size_t codec_encode(const line_codec& c, std::uint8_t byte, std::uint8_t out[3]);
// How many bytes at the start of p go out unchanged.
std::size_t codec_plain_run(const line_codec& c, const std::uint8_t* p, std::size_t n);
// The door's bytes from what arrived: telnet commands answered into
// `replies`, then UTF-8 turned into CP437. out has room for n bytes; returns
// the bytes produced.
std::size_t codec_decode(line_codec& c, const std::uint8_t* in, std::size_t n, std::uint8_t* out,
                         telnet_replies& replies);

// The character set question and what takes its trace off the screen: CR,
// a two-byte UTF-8 character, a cursor position request; then CR, blanks
// over whatever a terminal drew for it, CR.
constexpr std::string_view charset_probe = "\r\xC3\xA9\x1b[6n";
constexpr std::string_view charset_probe_erase = "\r        \r";
// The column a UTF-8 terminal reports after the probe.
constexpr int charset_probe_utf8_column = 2;

// Finds a cursor position report, ESC [ row ; column R, in p: its start, its
// length and the column. False when there is none (or only its beginning).
bool find_cursor_report(const std::uint8_t* p, std::size_t n, std::size_t& at, std::size_t& length, int& column);

}  // namespace platform
