// The text a macro expansion works on, and finding names in it: the table
// of names, the work buffer (the text, 16 zero bytes after it, and how many
// '$' and '@' it holds), the search for every name at the text's marks, and
// the replacement of one name by its value. io/macros.cpp runs the table's
// actions on it.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/sstr.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace macro_text {

using namespace std::string_view_literals;

inline constexpr int macro_count = 71;

// The table order matters: it is the order of the scan.
inline constexpr std::string_view macro_names[macro_count] = {
    "$DISP-"sv,      "$2$"sv,         "$3$"sv,         "$4$"sv,          "$5W$"sv,
    "$6W$"sv,        "$7L$"sv,        "$8S$"sv,        "$C$"sv,          "$B$"sv,
    "$N$"sv,         "$R$"sv,         "$@$"sv,         "$FIRST$"sv,      "$SCRATCH$"sv,
    "$MAIL$"sv,      "$SYSOP$"sv,     "$NAME$"sv,      "$CONF$"sv,       "$TIME$"sv,
    "$NODE$"sv,      "$CONFNUM$"sv,   "@BOARDNAME@"sv, "@BYTELIMIT@"sv,  "@BYTESLEFT@"sv,
    "@CITY@"sv,      "@DATAPHONE@"sv, "@DAYBYTES@"sv,  "@DLBYTES@"sv,    "@DLFILES@"sv,
    "@EXPDATE@"sv,   "@FIRST@"sv,     "@HOMEPHONE@"sv, "@INCONF@"sv,     "@LASTDATEON@"sv,
    "@LASTTIMEON@"sv,"@NUMCALLS@"sv,  "@NUMTIMESON@"sv,"@SECURITY@"sv,   "@SYSDATE@"sv,
    "@SYSTIME@"sv,   "@TIMELEFT@"sv,  "@TIMELIMIT@"sv, "@TIMEUSED@"sv,   "@UPBYTES@"sv,
    "@UPFILES@"sv,   "@USER@"sv,      "$LASTMSGNO$"sv, "$MSGCOUNT$"sv,   "$YES$"sv,
    "$NO$"sv,        "@EVENT@"sv,     "$RED$"sv,       "$GREEN$"sv,      "$YELLOW$"sv,
    "$BLUE$"sv,      "$MAGENTA$"sv,   "$CYAN$"sv,      "$WHITE$"sv,      "$GRAY$"sv,
    "$DEFAULT$"sv,   "@CLS@"sv,       "$CLREOL$"sv,    "$NONSTOP$"sv,    "@MORE@"sv,
    "@WAIT@"sv,      "$IFMEMBER-"sv,  "$PLAY$"sv,      "@X"sv,           "@BEEP@"sv,
    "@BPS@"sv,
};

enum macro_index : int {
    m_disp = 0, m_param2 = 1, m_param3 = 2, m_param4 = 3, m_param5w = 4,
    m_param6w, m_param7l, m_param8s, m_connect, m_port_speed,
    m_port_number, m_resume, m_door_name, m_first, m_scratch,
    m_mail, m_sysop, m_name, m_conf, m_time,
    m_node, m_confnum, m_boardname, m_bytelimit, m_bytesleft,
    m_city, m_dataphone, m_daybytes, m_dlbytes, m_dlfiles,
    m_expdate, m_first_at, m_homephone, m_inconf, m_lastdateon,
    m_lasttimeon, m_numcalls, m_numtimeson, m_security, m_sysdate,
    m_systime, m_timeleft, m_timelimit, m_timeused, m_upbytes,
    m_upfiles, m_user, m_lastmsgno, m_msgcount, m_yes,
    m_no, m_event, m_red, m_green, m_yellow,
    m_blue, m_magenta, m_cyan, m_white, m_gray,
    m_default, m_cls, m_clreol, m_nonstop, m_more,
    m_wait, m_ifmember, m_play, m_colour_code, m_beep,
    m_bps,
};
static_assert(m_bps == macro_count - 1);

// Every name begins with "$" or "@" and is at most 16 bytes long. The
// names are bucketed by their first two bytes, and each is compared with
// the text at a mark as two masked 8-byte words.
struct name_entry {
    std::uint64_t word[2] = {0, 0}, mask[2] = {0, 0};
    int marks = 0;  // its '$' and '@'
};

// The words of a name of at most 16 bytes, as memcpy loads them on this
// machine.
constexpr name_entry words_of(std::string_view n) {
    name_entry e;
    for (std::size_t k = 0; k < n.size(); ++k) {
        const int shift = 8 * static_cast<int>(std::endian::native == std::endian::little ? k % 8 : 7 - k % 8);
        e.word[k / 8] |= std::uint64_t{static_cast<std::uint8_t>(n[k])} << shift;
        e.mask[k / 8] |= std::uint64_t{0xFF} << shift;
        e.marks += n[k] == '$' || n[k] == '@';
    }
    return e;
}

inline constexpr auto name_entries = [] {
    std::array<name_entry, macro_count> t{};
    for (int i = 0; i < macro_count; ++i) {
        if (macro_names[i].size() < 2 || macro_names[i].size() > 16) throw "macro name length";
        t[i] = words_of(macro_names[i]);
    }
    return t;
}();

// The text being expanded. Only [0, len) is the text; the 16 bytes after it
// are always zero, so that a name is compared with 16 bytes loaded at any
// mark, and a name that would run past the end fails on a zero byte. The
// rest is never read, so the buffer is not cleared. `marks` counts the '$'
// and '@' in the text (-1: not known): a text without them holds no name,
// and is not searched again.
struct work_text {
    static constexpr std::size_t capacity = sstr::capacity;
    std::size_t len = 0;
    int marks = -1;
    char buf[capacity + 1 + 16];

    explicit work_text(const sstr& text) : len(text.len) {
        std::memcpy(buf, text.buf, len);
        zero_tail();
    }
    void zero_tail() { std::memset(buf + len, 0, 16); }
    std::string_view view() const { return std::string_view(buf, len); }
    std::size_t find(std::string_view s, std::size_t from = 0) const { return view().find(s, from); }
    // As sstr::erase.
    void erase(std::size_t pos, std::size_t count) {
        if (pos >= len) return;
        if (count > len - pos) count = len - pos;
        std::memmove(buf + pos, buf + pos + count, len - pos - count);
        len -= count;
        marks = -1;
        zero_tail();
    }
};

// The set of entries whose names occur in a text, bit i for entry i, and
// where each first occurs.
struct name_set {
    std::uint64_t bits[2] = {0, 0};
    std::uint8_t first_at[macro_count];  // only where bits says so
    bool has(int i) const { return (bits[i >> 6] >> (i & 63)) & 1; }
    bool empty() const { return (bits[0] | bits[1]) == 0; }
    void add(int i, std::size_t at) {
        bits[i >> 6] |= std::uint64_t{1} << (i & 63);
        first_at[i] = static_cast<std::uint8_t>(at);
    }
    // The lowest entry at or above `from` (below 128), or -1.
    int first_from(int from) const {
        if (from < 64) {
            if (const std::uint64_t word = bits[0] & (~std::uint64_t{0} << from)) return std::countr_zero(word);
            from = 64;
        }
        const std::uint64_t word = bits[1] & (~std::uint64_t{0} << (from - 64));
        return word ? 64 + std::countr_zero(word) : -1;
    }
};

// A name to look for: its bytes as two masked words, as name_entries has
// them for the table's names.
struct name_pattern {
    std::string_view name;
    const name_entry& words;
};

inline name_pattern pattern_of(int i) { return {macro_names[i], name_entries[i]}; }

// Whether a text holds a '$' or an '@' at all (most display lines do not),
// looked for up to the first.
inline bool has_marks(const sstr& text) {
#if defined(__SSE2__)
    // Whole blocks of the string's 256 bytes; the bits past its end are
    // dropped.
    static_assert(sizeof(sstr::buf) == 256, "a short string is read in whole blocks");
    const __m128i dollar = _mm_set1_epi8('$'), at = _mm_set1_epi8('@');
    for (std::size_t base = 0; base < text.len; base += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.buf + base));
        unsigned m = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, dollar), _mm_cmpeq_epi8(v, at))));
        if (text.len - base < 16) m &= (1u << (text.len - base)) - 1;
        if (m) return true;
    }
    return false;
#else
    return std::memchr(text.buf, '$', text.len) != nullptr || std::memchr(text.buf, '@', text.len) != nullptr;
#endif
}

// Which names occur in t, found at its marks, which are counted.
void find_names(work_text& t, name_set& set);

// The names in t after an action: none where no mark is left.
inline void names_after_action(work_text& t, name_set& set) {
    if (t.marks == 0) set.bits[0] = set.bits[1] = 0;
    else find_names(t, set);
}

// Replaces t[pos, pos + n) by v, keeping the first 255 bytes; v must not
// point into t. The marks are not known after it; true when v or the text
// after it was cut.
bool splice(work_text& t, std::size_t pos, std::size_t n, std::string_view v);

// The common replacement step: up to 10 times, the first occurrence of the
// name becomes v. Searching from the start each time bounds a value that
// contains its own name; the bytes before the last replacement are as they
// were, so an occurrence can start no earlier than the name's length - 1
// before it. `from` is where the first one may be, or, when `found`, where
// it is.
void replace_text(work_text& t, const name_pattern& n, std::string_view v, std::size_t from, bool found);

}  // namespace macro_text
