// The key decoder and its two tables.
//
// The decoder keeps the bytes of an unfinished sequence and, on every byte,
// asks the table: complete (the key comes out, the bytes are consumed), no
// match (the first byte is settled by the table's rules and the rest is asked
// again), or partial (nothing is consumed; the next byte or the ESC wait
// decides).
#include "platform/console/key_decoder.h"

#include <cstring>

#include "platform/cp437.h"

namespace platform {

namespace {

constexpr std::uint8_t ESC = 0x1B;

// xterm and VT220 send the same sequences for most keys; rxvt and the Linux
// console add their own. Where terminals disagree about a sequence, the Linux
// console's meaning wins (ESC [25~ is its Shift-F1).
constexpr key_sequence sysop_keys[] = {
    // F1-F10
    {"\x1bOP", 0x3B}, {"\x1bOQ", 0x3C}, {"\x1bOR", 0x3D}, {"\x1bOS", 0x3E},        // xterm
    {"\x1b[11~", 0x3B}, {"\x1b[12~", 0x3C}, {"\x1b[13~", 0x3D}, {"\x1b[14~", 0x3E},  // VT220, rxvt
    {"\x1b[[A", 0x3B}, {"\x1b[[B", 0x3C}, {"\x1b[[C", 0x3D}, {"\x1b[[D", 0x3E},      // Linux console
    {"\x1b[[E", 0x3F}, {"\x1b[15~", 0x3F}, {"\x1b[17~", 0x40}, {"\x1b[18~", 0x41},
    {"\x1b[19~", 0x42}, {"\x1b[20~", 0x43}, {"\x1b[21~", 0x44},
    // F11, F12
    {"\x1b[23~", 0x85}, {"\x1b[24~", 0x86},
    // Shift-F1-F10: xterm with modifiers, older xterm, Linux console (F13-F20)
    {"\x1b[1;2P", 0x54}, {"\x1b[1;2Q", 0x55}, {"\x1b[1;2R", 0x56}, {"\x1b[1;2S", 0x57},
    {"\x1bO2P", 0x54}, {"\x1bO2Q", 0x55}, {"\x1bO2R", 0x56}, {"\x1bO2S", 0x57},
    {"\x1bO1;2P", 0x54}, {"\x1bO1;2Q", 0x55}, {"\x1bO1;2R", 0x56}, {"\x1bO1;2S", 0x57},
    {"\x1b[15;2~", 0x58}, {"\x1b[17;2~", 0x59}, {"\x1b[18;2~", 0x5A}, {"\x1b[19;2~", 0x5B},
    {"\x1b[20;2~", 0x5C}, {"\x1b[21;2~", 0x5D},
    {"\x1b[25~", 0x54}, {"\x1b[26~", 0x55}, {"\x1b[28~", 0x56}, {"\x1b[29~", 0x57},
    {"\x1b[31~", 0x58}, {"\x1b[32~", 0x59}, {"\x1b[33~", 0x5A}, {"\x1b[34~", 0x5B},
    // Cursor keys, normal and application mode
    {"\x1b[A", 0x48}, {"\x1b[B", 0x50}, {"\x1b[C", 0x4D}, {"\x1b[D", 0x4B},
    {"\x1bOA", 0x48}, {"\x1bOB", 0x50}, {"\x1bOC", 0x4D}, {"\x1bOD", 0x4B},
    // Home, End: xterm, VT220 and Linux console, rxvt
    {"\x1b[H", 0x47}, {"\x1bOH", 0x47}, {"\x1b[1~", 0x47}, {"\x1b[7~", 0x47},
    {"\x1b[F", 0x4F}, {"\x1bOF", 0x4F}, {"\x1b[4~", 0x4F}, {"\x1b[8~", 0x4F},
    // Ins, Del, PgUp, PgDn
    {"\x1b[2~", 0x52}, {"\x1b[3~", 0x53}, {"\x1b[5~", 0x49}, {"\x1b[6~", 0x51},
    // Ctrl-Left, Ctrl-Right: xterm, older xterm, rxvt
    {"\x1b[1;5D", 0x73}, {"\x1b[1;5C", 0x74}, {"\x1b[5D", 0x73}, {"\x1b[5C", 0x74},
    {"\x1bOd", 0x73}, {"\x1bOc", 0x74},
    // Alt letters and digits: the terminal sends ESC before the key
    {"\x1bq", 0x10}, {"\x1bw", 0x11}, {"\x1b" "e", 0x12}, {"\x1br", 0x13}, {"\x1bt", 0x14},
    {"\x1by", 0x15}, {"\x1bu", 0x16}, {"\x1bi", 0x17}, {"\x1bo", 0x18}, {"\x1bp", 0x19},
    {"\x1b" "a", 0x1E}, {"\x1bs", 0x1F}, {"\x1b" "d", 0x20}, {"\x1b" "f", 0x21}, {"\x1bg", 0x22},
    {"\x1bh", 0x23}, {"\x1bj", 0x24}, {"\x1bk", 0x25}, {"\x1bl", 0x26},
    {"\x1bz", 0x2C}, {"\x1bx", 0x2D}, {"\x1b" "c", 0x2E}, {"\x1bv", 0x2F}, {"\x1b" "b", 0x30},
    {"\x1bn", 0x31}, {"\x1bm", 0x32},
    {"\x1bQ", 0x10}, {"\x1bW", 0x11}, {"\x1b" "E", 0x12}, {"\x1bR", 0x13}, {"\x1bT", 0x14},
    {"\x1bY", 0x15}, {"\x1bU", 0x16}, {"\x1bI", 0x17}, {"\x1bO", 0x18}, {"\x1bP", 0x19},
    {"\x1b" "A", 0x1E}, {"\x1bS", 0x1F}, {"\x1b" "D", 0x20}, {"\x1b" "F", 0x21}, {"\x1bG", 0x22},
    {"\x1bH", 0x23}, {"\x1bJ", 0x24}, {"\x1bK", 0x25}, {"\x1bL", 0x26},
    {"\x1bZ", 0x2C}, {"\x1bX", 0x2D}, {"\x1b" "C", 0x2E}, {"\x1bV", 0x2F}, {"\x1b" "B", 0x30},
    {"\x1bN", 0x31}, {"\x1bM", 0x32},
    {"\x1b" "1", 0x78}, {"\x1b" "2", 0x79}, {"\x1b" "3", 0x7A}, {"\x1b" "4", 0x7B}, {"\x1b" "5", 0x7C},
    {"\x1b" "6", 0x7D}, {"\x1b" "7", 0x7E}, {"\x1b" "8", 0x7F}, {"\x1b" "9", 0x80}, {"\x1b" "0", 0x81},
};

constexpr std::uint8_t home = 0x47, up = 0x48, pgup = 0x49, left = 0x4B, right = 0x4D, end = 0x4F, down = 0x50,
                       pgdn = 0x51, ins = 0x52, del = 0x53, ctrl_left = 0x73, ctrl_right = 0x74;

// The caller's cursor block: the door's own table (the final letters A B C D
// H K R n q r after ESC [ or ESC O), then what VT220, xterm, rxvt, the Linux
// console and BBS terminals send. ESC and a letter alone is no key here: it
// is ESC and then the letter, so a caller who leaves the editor with ESC and
// types the next command at once gets that command.
constexpr key_sequence caller_keys[] = {
    // ANSI cursor keys and their application-mode (SS3) form
    {"\x1b[A", up}, {"\x1b[B", down}, {"\x1b[C", right}, {"\x1b[D", left},
    {"\x1bOA", up}, {"\x1bOB", down}, {"\x1bOC", right}, {"\x1bOD", left},
    // Home; End as the door's table has it (K, R); Ins (n); PgDn (q), PgUp (r)
    {"\x1b[H", home}, {"\x1bOH", home},
    {"\x1b[K", end}, {"\x1bOK", end}, {"\x1b[R", end}, {"\x1bOR", end},
    {"\x1b[n", ins}, {"\x1bOn", ins}, {"\x1b[q", pgdn}, {"\x1bOq", pgdn}, {"\x1b[r", pgup}, {"\x1bOr", pgup},
    // VT220 and the Linux console (CSI n ~), rxvt's Home and End, xterm's End
    {"\x1b[1~", home}, {"\x1b[2~", ins}, {"\x1b[3~", del}, {"\x1b[4~", end}, {"\x1b[5~", pgup},
    {"\x1b[6~", pgdn}, {"\x1b[7~", home}, {"\x1b[8~", end}, {"\x1b[F", end}, {"\x1bOF", end},
    // BBS terminals (ANSI-BBS): Ins, PgUp, PgDn
    {"\x1b[@", ins}, {"\x1b[V", pgup}, {"\x1b[U", pgdn},
    // Ctrl-Left, Ctrl-Right: xterm, older xterm, rxvt
    {"\x1b[1;5D", ctrl_left}, {"\x1b[1;5C", ctrl_right}, {"\x1b[5D", ctrl_left}, {"\x1b[5C", ctrl_right},
    {"\x1bOd", ctrl_left}, {"\x1bOc", ctrl_right},
};

// What the bytes held so far amount to.
struct match {
    enum kind_t { partial, key, byte, drop } kind;
    std::size_t consumed;  // bytes used up (not for partial)
    std::uint8_t value;    // scan code (key) or the byte itself (byte)
};

// Looks the bytes up in the table: an exact entry, and whether a longer entry
// begins with them.
const key_sequence* lookup(const key_table& t, std::string_view s, bool& longer) {
    const key_sequence* exact = nullptr;
    longer = false;
    for (std::size_t i = 0; i < t.count; ++i) {
        const key_sequence& k = t.keys[i];
        if (k.bytes.size() < s.size() || k.bytes.substr(0, s.size()) != s) continue;
        if (k.bytes.size() == s.size())
            exact = &k;
        else
            longer = true;
    }
    return exact;
}

// A CSI (ESC [) or SS3 (ESC O) sequence that is not in the table: parameter
// and intermediate bytes 20h-3Fh, then one final byte 40h-7Eh. `start` is the
// index of the first byte after the introducer.
match unknown_sequence(const std::uint8_t* p, std::size_t n, std::size_t start) {
    for (std::size_t i = start; i < n; ++i) {
        if (p[i] >= 0x20 && p[i] <= 0x3F) continue;
        if (p[i] >= 0x40 && p[i] <= 0x7E) return {match::drop, i + 1, 0};
        return {match::drop, i, 0};  // broken off: drop it, the byte that broke it counts anew
    }
    return {match::partial, 0, 0};
}

match escape_sequence(const key_table& t, const std::uint8_t* p, std::size_t n) {
    std::string_view s(reinterpret_cast<const char*>(p), n);
    bool longer = false;
    const key_sequence* exact = lookup(t, s, longer);
    if (longer) return {match::partial, 0, 0};
    if (exact) return {match::key, n, exact->scan};
    if (n >= 2 && p[1] == '[') {
        // The Linux console's function keys are ESC [ [ and one letter.
        if (n >= 3 && p[2] == '[') return n >= 4 ? match{match::drop, 4, 0} : match{match::partial, 0, 0};
        return unknown_sequence(p, n, 2);
    }
    if (n >= 2 && p[1] == 'O') return unknown_sequence(p, n, 2);
    return {match::byte, 1, ESC};  // ESC before a key that means nothing with it
}

// A UTF-8 character from the terminal becomes its CP437 byte.
match utf8_sequence(const std::uint8_t* p, std::size_t n) {
    std::uint8_t lead = p[0];
    std::size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    for (std::size_t i = 1; i < n && i < need; ++i)
        if ((p[i] & 0xC0) != 0x80) return {match::byte, 1, lead};  // not UTF-8: the byte as itself
    if (n < need) return {match::partial, 0, 0};
    std::uint32_t cp = lead & (need == 2 ? 0x1F : need == 3 ? 0x0F : 0x07);
    for (std::size_t i = 1; i < need; ++i) cp = (cp << 6) | (p[i] & 0x3F);
    int b = utf8_to_cp437(cp);
    if (b < 0x80) return {match::drop, need, 0};  // no CP437 character, or an overlong ASCII
    return {match::byte, need, static_cast<std::uint8_t>(b)};
}

match classify(const key_table& t, const std::uint8_t* p, std::size_t n) {
    if (p[0] == 0) {
        if (!t.nul_prefix) return {match::drop, 1, 0};  // a NUL would read as the start of an extended key
        if (n == 1) return {match::partial, 0, 0};
        if (p[1] == 0) return {match::drop, 1, 0};  // no key has scan code 0: the second NUL begins anew
        return {match::key, 2, p[1]};
    }
    if (p[0] == ESC) return n == 1 ? match{match::partial, 0, 0} : escape_sequence(t, p, n);
    if (t.utf8 && p[0] >= 0xC2 && p[0] <= 0xF4) return utf8_sequence(p, n);
    return {match::byte, 1, p[0]};
}

void put_match(const match& m, const key_sink& out) {
    if (m.kind == match::key) {
        out.put(out.ctx, 0);
        out.put(out.ctx, m.value);
    } else if (m.kind == match::byte) {
        out.put(out.ctx, m.value);
    }
}

void consume(key_decoder& d, std::size_t k) {
    std::memmove(d.pending, d.pending + k, d.npending - k);
    d.npending -= k;
}

// Decides on the bytes held until they are used up or need more input.
void settle(key_decoder& d, const key_sink& out) {
    while (d.npending > 0) {
        match m = classify(*d.table, d.pending, d.npending);
        if (m.kind == match::partial) {
            if (d.npending < sizeof d.pending) return;
            // An unknown sequence longer than the decoder holds: swallow it up
            // to its final byte.
            d.npending = 0;
            d.discarding = true;
            return;
        }
        put_match(m, out);
        consume(d, m.consumed);
    }
}

}  // namespace

const key_table sysop_key_table{sysop_keys, sizeof sysop_keys / sizeof sysop_keys[0], key_escape_wait_ms,
                                true, false, false};
const key_table caller_key_table{caller_keys, sizeof caller_keys / sizeof caller_keys[0], caller_escape_wait_ms,
                                 false, true, true};

void key_decoder_reset(key_decoder& d, const key_table& table) {
    d.table = &table;
    d.npending = 0;
    d.pending_since_ms = 0;
    d.discarding = false;
}

void key_decoder_feed(key_decoder& d, std::uint8_t byte, std::uint64_t now_ms, const key_sink& out) {
    if (d.discarding) {
        if (byte >= 0x20 && byte <= 0x3F) return;
        d.discarding = false;
        if (byte >= 0x40 && byte <= 0x7E) return;
    }
    d.pending[d.npending++] = byte;
    d.pending_since_ms = now_ms;
    settle(d, out);
}

void key_decoder_timeout(key_decoder& d, std::uint64_t now_ms, const key_sink& out) {
    if (d.npending == 0 || now_ms - d.pending_since_ms < d.table->escape_wait_ms) return;
    // A key whose sequence is also the start of longer ones (ESC O is Alt-O
    // and the start of F1) is that key once the wait is over.
    bool longer = false;
    std::string_view held(reinterpret_cast<const char*>(d.pending), d.npending);
    if (const key_sequence* exact = lookup(*d.table, held, longer)) {
        put_match({match::key, d.npending, exact->scan}, out);
    } else if (d.npending == 1 && d.pending[0] == ESC) {
        out.put(out.ctx, ESC);
    } else if (!d.table->drop_unfinished) {
        for (std::size_t i = 0; i < d.npending; ++i) out.put(out.ctx, d.pending[i]);
    }
    d.npending = 0;
}

}  // namespace platform
