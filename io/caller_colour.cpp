// The caller's colour filter in one pass: each ESC is found 16 bytes at a
// time (SSE2, else memchr), and a CSI sequence is read once. Most sequences on a line are the few the door
// itself writes over and over ("ESC [ 0 ; 1 ; 3 4 m"), so what a short
// sequence does is kept in a small table keyed by its bytes: a sequence seen
// before costs one 8-byte load and a compare, and only a new one is parsed.
#include "io/caller_colour.h"

#include <bit>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// What the terminal shows, packed: the foreground in bits 0-7 and the
// background in bits 8-15 (0 is the terminal's own default colour, else
// 30-37 and 40-47 as sent), bold in bit 16, blink in bit 17.
using attributes = std::uint32_t;
constexpr attributes bold_bit = 1u << 16, blink_bit = 1u << 17;
constexpr attributes foreground_bits = 0xFF, background_bits = 0xFF00;

struct caller_colour_state {
    bool known = false;
    attributes shown = 0;
};
caller_colour_state colour;

constexpr char ESC = '\x1b';

// What a CSI sequence does to the colours, whatever they were: an SGR
// sequence's parameters leave shown & keep | set. `followed` is false when
// one of them is not an attribute the door follows (0 reset, 1 bold, 5 blink,
// 30-37, 40-47), has more than two digits, or the parameters hold other
// bytes than digits and ';'; `reset` is whether the first one is a reset.
struct effect {
    attributes keep = ~attributes{0}, set = 0;
    bool followed = true, reset = false;
    char final = 0;
};

// One SGR parameter (an empty one is 0, as the terminal reads it).
bool add_parameter(unsigned v, effect& e) {
    switch (v) {
    case 0: e.keep = 0; e.set = 0; return true;
    case 1: e.set |= bold_bit; return true;
    case 5: e.set |= blink_bit; return true;
    case 30: case 31: case 32: case 33: case 34: case 35: case 36: case 37:
        e.keep &= ~foreground_bits;
        e.set = (e.set & ~foreground_bits) | v;
        return true;
    case 40: case 41: case 42: case 43: case 44: case 45: case 46: case 47:
        e.keep &= ~background_bits;
        e.set = (e.set & ~background_bits) | (v << 8);
        return true;
    default: return false;
    }
}

// Reads the CSI sequence whose parameter bytes start at q; the end of its
// final byte, or nullptr when the text ends first.
const char* parse_sequence(const char* q, const char* end, effect& e) {
    bool first = true;
    unsigned value = 0, digits = 0;
    auto parameter_ends = [&] {
        if (digits > 2 || !add_parameter(value, e)) e.followed = false;
        if (first && value == 0) e.reset = true;
        first = false;
        value = digits = 0;
    };
    for (; q < end; ++q) {
        const unsigned char c = static_cast<unsigned char>(*q);
        if (static_cast<unsigned>(c - '0') <= 9u) {
            value = value * 10 + (c - '0');
            ++digits;
        } else if (c == ';') {
            parameter_ends();
        } else if (c >= 0x20 && c <= 0x3F) {
            e.followed = false;  // private markers, intermediates: not the door's
        } else {
            e.final = static_cast<char>(c);
            if (c == 'm') parameter_ends();
            return q + 1;
        }
    }
    return nullptr;
}

// The effects of the short sequences seen: the key is the bytes after
// "ESC [" up to and with the final byte (at most 8, little-endian, the rest
// zero), which a key of all ones can never be (its first byte would be the
// final byte). Two ways a set, the one used last first.
struct known_sequence {
    std::uint64_t key = ~std::uint64_t{0};
    effect e;
};
known_sequence seen[64][2];

constexpr std::uint64_t bytes_of(unsigned char b) { return b * 0x0101010101010101u; }

// The effect of a sequence that is not looked up.
effect parsed;

// The effect of the sequence from q (the byte after "ESC ["), looked up or
// parsed; q is moved past its final byte, or set to nullptr when the text
// ends first.
const effect& read_sequence(const char*& q, const char* end) {
    if constexpr (std::endian::native == std::endian::little) {
        if (end - q >= 8) {
            std::uint64_t x;
            std::memcpy(&x, q, 8);
            // A byte is a parameter byte (20h-3Fh) exactly when its top three
            // bits are 001: t has a zero byte there and a non-zero one
            // wherever the final byte may be.
            const std::uint64_t t = (x & bytes_of(0xE0)) ^ bytes_of(0x20);
            const std::uint64_t nonzero = (((t & bytes_of(0x7F)) + bytes_of(0x7F)) | t) & bytes_of(0x80);
            if (nonzero != 0) {
                const int bits = std::countr_zero(nonzero) + 1;  // through the final byte's top bit
                const std::uint64_t key = x & (~std::uint64_t{0} >> (64 - bits));
                q += bits / 8;
                known_sequence* set = seen[(key * 0x9E3779B97F4A7C15u) >> 58];
                if (set[0].key == key) return set[0].e;
                const known_sequence older = set[0];
                if (set[1].key == key) {
                    set[0] = set[1];
                } else {
                    set[0].key = key;
                    set[0].e = effect{};
                    parse_sequence(q - bits / 8, end, set[0].e);
                }
                set[1] = older;
                return set[0].e;
            }
        }
    }
    parsed = effect{};
    q = parse_sequence(q, end, parsed);
    return parsed;
}

// The first ESC in [p, end), or nullptr; `begin` is the start of the text,
// which ends at `end`. With SSE2, 16 bytes at a time (the last 16 bytes of a
// long enough text are read again for the rest), otherwise memchr.
[[gnu::always_inline]] inline const char* find_esc(const char* p, const char* end, const char* begin) {
#if defined(__SSE2__)
    const __m128i esc = _mm_set1_epi8(ESC);
    auto hits = [&](const char* at) {
        return static_cast<unsigned>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), esc)));
    };
    for (; end - p >= 16; p += 16)
        if (const unsigned m = hits(p)) return p + std::countr_zero(m);
    if (p == end) return nullptr;
    if (end - begin >= 16) {
        const char* last = end - 16;
        const unsigned m = hits(last) >> (p - last);
        return m ? p + std::countr_zero(m) : nullptr;
    }
    for (; p < end; ++p)
        if (*p == ESC) return p;
    return nullptr;
#else
    (void)begin;
    return static_cast<const char*>(std::memchr(p, ESC, static_cast<std::size_t>(end - p)));
#endif
}

// Whether the sequence is sent, the colours followed.
bool keep_sequence(const effect& e) {
    if (e.final == 'm') {
        if (!e.followed) {
            colour.known = false;
            return true;
        }
        if (!colour.known && !e.reset) return true;  // still unknown: the rest depends on what is shown
        const attributes a = (colour.shown & e.keep) | e.set;
        const bool changes = !colour.known || a != colour.shown;
        colour.known = true;
        colour.shown = a;
        return changes;
    }
    switch (e.final) {
    case 'A': case 'B': case 'C': case 'D': case 'E': case 'F': case 'G':
    case 'H': case 'f': case 'J': case 'K': case 's':
        return true;  // cursor moves, erasing, saving the position: the colours stay
    default:
        colour.known = false;  // a restore (u) brings back saved colours; others may change them
        return true;
    }
}

// The text from its first ESC at p on.
[[gnu::noinline]] std::string_view lean_from(std::string_view text, const char* p, char* work) {
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    char* out = work;            // bytes kept so far in work (once something was dropped)
    const char* copied = begin;  // text before this is in work
    for (;;) {
        if (p + 1 >= end || p[1] != '[') {
            colour.known = false;  // ESC 8, ESC c, a lone ESC: who knows
            ++p;
        } else {
            const char* q = p + 2;
            const effect& e = read_sequence(q, end);
            if (q == nullptr) {
                colour.known = false;  // finished in a later text, unseen
                break;
            }
            if (!keep_sequence(e)) {
                std::memcpy(out, copied, static_cast<std::size_t>(p - copied));
                out += p - copied;
                copied = q;
            }
            p = q;
        }
        if (p >= end) break;
        p = find_esc(p, end, begin);
        if (p == nullptr) break;
    }
    if (copied == begin) return text;
    std::memcpy(out, copied, static_cast<std::size_t>(end - copied));
    out += end - copied;
    return std::string_view(work, static_cast<std::size_t>(out - work));
}

}  // namespace

void caller_colour_forget() { colour = caller_colour_state{}; }

std::string_view lean_caller_text(std::string_view text, char* work) {
    const char* p = find_esc(text.data(), text.data() + text.size(), text.data());
    return p == nullptr ? text : lean_from(text, p, work);
}
