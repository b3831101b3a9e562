// Colour codes and macro expansion.
//
// expand_macros rewrites a text in place: macro names from the fixed table
// below ("$NAME$", "@TIMELEFT@", "$RED$", "@X1F" ...) become their current
// values. The scan walks the table from entry 4 to 70 and starts over at 4
// after every action of an entry above 4 (at most 19 times), then runs the
// parameter entries 0 to 3 once, so that text placed in "$2$".."$4$" is shown
// as it stands. neutralise_macros runs the same scan with every value turned
// into "(deleted)", for text typed by a caller.
//
// One expansion works in a buffer of its own on the stack: the pause of
// "@WAIT@" shows a prompt, and that prompt is expanded in turn while the
// outer expansion is still running.
#include "io/macros.h"

#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <string_view>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "host/call.h"
#include "host/conference.h"
#include "host/exchange.h"
#include "host/hostcfg.h"
#include "host/registration.h"
#include "io/console.h"
#include "io/output.h"
#include "io/prompts.h"
#include "io/serial.h"
#include "msgbase/msgbase.h"
#include "platform/le.h"
#include "platform/sstr.h"
#include "support/dates.h"
#include "support/numbers.h"
#include "support/trace.h"

macro_state macros;

void macros_init() { macros = macro_state{}; }

namespace {

using namespace std::string_view_literals;

constexpr int macro_count = 71;

// The table order matters: it is the order of the scan.
constexpr std::string_view macro_names[macro_count] = {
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

constexpr auto name_entries = [] {
    std::array<name_entry, macro_count> t{};
    for (int i = 0; i < macro_count; ++i) {
        if (macro_names[i].size() < 2 || macro_names[i].size() > 16) throw "macro name length";
        t[i] = words_of(macro_names[i]);
    }
    return t;
}();

struct name_bucket {
    std::uint8_t count = 0;
    std::uint8_t entry[8] = {};
};

constexpr int bucket_of(char first, char second) {
    return (first == '@' ? 256 : 0) + static_cast<std::uint8_t>(second);
}

constexpr auto name_buckets = [] {
    std::array<name_bucket, 512> t{};
    for (int i = 0; i < macro_count; ++i) {
        name_bucket& b = t[bucket_of(macro_names[i][0], macro_names[i][1])];
        if (b.count == 8) throw "macro bucket overflow";
        b.entry[b.count++] = static_cast<std::uint8_t>(i);
    }
    return t;
}();

constexpr std::size_t value_limit = 128;
constexpr std::int32_t unlimited_kbytes = 32767;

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

// The '$' and '@' in [at, at + n) of a work text's buffer.
int marks_in(const char* at, std::size_t n) {
    int count = 0;
#if defined(__SSE2__)
    // The buffer has room for 16 bytes read after the text's end.
    const __m128i dollar = _mm_set1_epi8('$'), mark_at = _mm_set1_epi8('@');
    for (std::size_t k = 0; k < n; k += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + k));
        unsigned m = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, dollar), _mm_cmpeq_epi8(v, mark_at))));
        if (n - k < 16) m &= (1u << (n - k)) - 1;
        for (; m; m &= m - 1) ++count;  // few: no popcount instruction needed
    }
#else
    for (std::size_t k = 0; k < n; ++k) count += at[k] == '$' || at[k] == '@';
#endif
    return count;
}

// One expansion: its text, its restart counter and whether names become
// "(deleted)".
struct expansion {
    work_text buf;
    int restarts = 1;
    bool neutralise = false;
    // A conference test that named no conference keeps its name; each later
    // visit only takes the next digits and character after it.
    bool member_name_kept = false;
    explicit expansion(const sstr& text) : buf(text) {}
};

// Replaces buf[pos, pos + n) by v, keeping the first 255 bytes; v must not
// point into buf. The marks are not known after it (the caller that knows
// them says so); true when v or the text after it was cut.
inline bool splice(work_text& buf, std::size_t pos, std::size_t n, std::string_view v) {
    const std::size_t cap = work_text::capacity;
    std::size_t tail = buf.len - pos - n;
    std::size_t vn = v.size() < cap - pos ? v.size() : cap - pos;
    std::size_t tn = tail < cap - pos - vn ? tail : cap - pos - vn;
    std::memmove(buf.buf + pos + vn, buf.buf + pos + n, tn);
    std::memcpy(buf.buf + pos, v.data(), vn);
    buf.len = pos + vn + tn;
    buf.marks = -1;
    buf.zero_tail();
    return vn < v.size() || tn < tail;
}

// A name to look for: its bytes as two masked words, as name_entries has
// them for the table's names.
struct name_pattern {
    std::string_view name;
    const name_entry& words;
};

name_pattern pattern_of(int i) { return {macro_names[i], name_entries[i]}; }

// The first occurrence of the name in t at or after `from`, or npos. With
// SSE2 its first byte is looked for 16 bytes at a time and the name compared
// as two masked words (only where it fits before the end of the text).
std::size_t find_in(const work_text& t, const name_pattern& n, std::size_t from) {
#if defined(__SSE2__)
    const std::size_t size = n.name.size();
    const std::size_t last = t.len < size ? 0 : t.len - size + 1;  // the starts where it fits
    const __m128i first = _mm_set1_epi8(n.name.front());
    for (std::size_t base = from; base < last; base += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.buf + base));
        for (unsigned m = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, first))); m; m &= m - 1) {
            const std::size_t p = base + std::countr_zero(m);
            if (p >= last) return std::string_view::npos;
            std::uint64_t w[2];
            std::memcpy(w, t.buf + p, 16);
            if ((w[0] & n.words.mask[0]) == n.words.word[0] && (w[1] & n.words.mask[1]) == n.words.word[1]) return p;
        }
    }
    return std::string_view::npos;
#else
    return t.find(n.name, from);
#endif
}

// The common replacement step: up to 10 times, the first occurrence of the
// name becomes the value (its first 128 bytes). Searching from the start
// each time bounds a value that contains its own name; the bytes before the
// last replacement are as they were, so an occurrence can start no earlier
// than the name's length - 1 before it. `from` is where the first one may be,
// or, when `found`, where it is.
void replace_name(expansion& x, const name_pattern& n, std::string_view value, std::size_t from = 0,
                  bool found = false) {
    const std::string_view v = x.neutralise ? "(deleted)"sv : value.substr(0, value_limit);
    const std::size_t size = n.name.size();
    int value_marks = -1;  // counted where the value was put in first
    // A text without marks holds no name.
    for (int pass = 0; pass < 10 && x.buf.marks != 0; ++pass) {
        std::size_t pos = pass == 0 && found ? from : find_in(x.buf, n, from);
        if (pos == std::string_view::npos) return;
        const int marks = x.buf.marks;
        if (!splice(x.buf, pos, size, v) && marks >= 0) {
            if (value_marks < 0) value_marks = marks_in(x.buf.buf + pos, v.size());
            x.buf.marks = marks - n.words.marks + value_marks;
        }
        from = pos + 1 > size ? pos + 1 - size : 0;
    }
}

void remove_name(expansion& x, int i) { replace_name(x, pattern_of(i), ""sv); }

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

// The names at the mark at p.
inline void names_at(const work_text& t, std::size_t p, name_set& set) {
    const name_bucket& b = name_buckets[bucket_of(t.buf[p], t.buf[p + 1])];
    if (b.count == 0) return;
    std::uint64_t w[2];
    std::memcpy(w, t.buf + p, 16);
    for (int j = 0; j < b.count; ++j) {
        const int i = b.entry[j];
        const name_entry& e = name_entries[i];
        if ((w[0] & e.mask[0]) == e.word[0] && (w[1] & e.mask[1]) == e.word[1] && !set.has(i)) set.add(i, p);
    }
}

// Which names occur in t, found at its marks, which are counted.
void find_names(work_text& t, name_set& set) {
    set.bits[0] = set.bits[1] = 0;
    int count = 0;
#if defined(__SSE2__)
    // 16 bytes at a time: the zero bytes after the text hold no mark.
    const __m128i dollar = _mm_set1_epi8('$'), at = _mm_set1_epi8('@');
    for (std::size_t base = 0; base < t.len; base += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.buf + base));
        unsigned m = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, dollar), _mm_cmpeq_epi8(v, at))));
        for (; m; m &= m - 1) {
            ++count;
            names_at(t, base + std::countr_zero(m), set);
        }
    }
#else
    for (std::size_t p = 0; p < t.len; ++p)
        if (t.buf[p] == '$' || t.buf[p] == '@') {
            ++count;
            names_at(t, p, set);
        }
#endif
    t.marks = count;
}

// The names in t after an action: none where no mark is left.
void names_after_action(work_text& t, name_set& set) {
    if (t.marks == 0) set.bits[0] = set.bits[1] = 0;
    else find_names(t, set);
}

// Decimal digits with commas between groups of three; a leading minus sign
// stays outside the grouping.
sstr grouped(std::string_view decimal) {
    if (!decimal.empty() && decimal.front() == '-') {
        sstr r = "-";
        r += insert_commas(decimal.substr(1));
        return r;
    }
    return insert_commas(decimal);
}

// A number as grouped() shows it, with "k" after it for a kilo value,
// written straight into a small buffer from its last digit on.
struct number_text {
    char buf[32];
    std::size_t start = sizeof buf;
    std::string_view view() const { return std::string_view(buf + start, sizeof buf - start); }
};

number_text number(std::int64_t n, bool kilo = false) {
    number_text t;
    if (kilo) t.buf[--t.start] = 'k';
    std::uint64_t u = n < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
    int digits = 0;
    do {
        if (digits > 0 && digits % 3 == 0) t.buf[--t.start] = ',';
        t.buf[--t.start] = static_cast<char>('0' + u % 10);
        u /= 10;
        ++digits;
    } while (u != 0);
    if (n < 0) t.buf[--t.start] = '-';
    return t;
}

// A field's text without the blanks (control characters and spaces) after
// it, as trimmed_right gives it, but in place.
std::string_view trimmed_view(std::string_view s) {
    s = s.substr(0, sstr::capacity);
    while (!s.empty() && static_cast<std::uint8_t>(s.back()) <= 32) s.remove_suffix(1);
    return s;
}

template <std::size_t N>
std::string_view trimmed(const field<N>& f) { return trimmed_view(f.view()); }

std::string_view heap_text(const heap_string& h) { return trimmed_view(h.view()); }

sstr kbytes(const std::uint8_t* mbf8) { return grouped(kbytes_text(mbf8).view()); }

int minutes_since_logon() {
    int now = minutes_since_midnight();
    int logon = exchange.rec.logon_minute.get_signed();
    int used = now - logon;
    if (now < logon) used += 1440;
    return used;
}

std::int32_t kbytes_limit_value() {
    return exchange.rec.download_k_allowed.get_signed();
}

// Calls out of the expansion (the pause, the bell) may show expanded text of
// their own; that text is never neutralised, whatever the outer call does.
struct neutralise_paused {
    bool saved = macros.neutralise;
    neutralise_paused() { macros.neutralise = false; }
    ~neutralise_paused() { macros.neutralise = saved; }
};

// "$IFMEMBER-" n c: the digits after the name and the one character after
// them are taken out of the text; for a conference in the table the name
// becomes "YES" or "NO ", otherwise it stays, and every restart takes the
// next digits and character after it again.
void if_member(expansion& x) {
    const std::string_view name = macro_names[m_ifmember];
    std::size_t pos = x.buf.find(name);
    std::size_t q = pos + name.size();
    std::int32_t n = 0;
    while (q < x.buf.len && x.buf.buf[q] >= '0' && x.buf.buf[q] <= '9') {
        // Saturates: a long digit run names no conference rather than
        // wrapping round to one that exists.
        if (n < 1000000) n = n * 10 + (x.buf.buf[q] - '0');
        x.buf.erase(q, 1);
    }
    x.buf.erase(q, 1);
    if (x.member_name_kept) return;
    if (x.neutralise || n > conference.highest_conference) {
        x.member_name_kept = true;
        return;
    }
    bool registered = n <= 129 && (conference_entry_flags(registration.table, n) & 0x80) != 0;
    // Only this occurrence answers for conference n; a second test further
    // on has digits of its own and is taken after the restart.
    splice(x.buf, pos, name.size(), registered ? "YES"sv : "NO "sv);
}

// "@X" b f: every "@X" is consumed, valid or not. Equal codes are replaced
// together by the common step.
void colour_codes(expansion& x) {
    std::size_t pos;
    while ((pos = x.buf.find("@X"sv)) != std::string_view::npos) {
        bstr<4> code = x.buf.view().substr(pos, 4);
        bstr<30> seq;
        if (code.size() == 4) seq = attribute_sequence(code.view());
        const name_entry words = words_of(code.view());
        replace_name(x, {code.view(), words}, seq.view());
    }
}

// Runs entry i, whose name first occurs at `first`.
void run_action(expansion& x, int i, std::size_t first) {
    const exchange_record& ex = exchange.rec;
    const user_record& u = users.rec;
    // An action replaces once at most, before it changes the text in any
    // other way: the name is still where the search found it.
    auto replace = [&](std::string_view v) { replace_name(x, pattern_of(i), v, first, true); };

    switch (i) {
    case m_disp: break;
    case m_param2: replace(slots.param_2.view()); break;
    case m_param3: replace(slots.param_3.view()); break;
    case m_param4: replace(slots.param_4.view()); break;
    case m_param5w: replace(number(slots.param_5w).view()); break;
    case m_param6w: replace(number(slots.param_6w).view()); break;
    case m_param7l: replace(number(slots.param_7l).view()); break;
    case m_param8s: replace(grouped(mbf_single_text(slots.param_8s).view()).view()); break;
    case m_connect:
    case m_bps: replace(trimmed(ex.connect_speed)); break;
    case m_port_speed: replace(trimmed(ex.port_speed)); break;
    case m_port_number: replace(number(serial.port_number).view()); break;
    case m_resume: replace(call.resume_file.view()); break;
    case m_door_name: {
        sstr v = "@";
        v += call.system_dir.view();
        v += "\\$DOOR.NAM"sv;
        replace(v.view());
        break;
    }
    case m_first:
    case m_first_at: replace(call.first_name_text.view()); break;
    case m_scratch: replace(call.scratch_file.view()); break;
    case m_mail: replace(call.mail_file.view()); break;
    case m_sysop:
        if (hostcfg.sysop_name.present()) replace(heap_text(hostcfg.sysop_name));
        break;
    case m_name:
    case m_user: replace(users.full_name.view()); break;
    case m_conf: replace(number(u.conference_byte).view()); break;
    case m_time:
    case m_timeleft: replace(number(ex.minutes_left.get_signed()).view()); break;
    case m_node:
        if (hostcfg.node_number.present()) replace(heap_text(hostcfg.node_number));
        break;
    case m_confnum: replace(number(users.current_conference).view()); break;
    case m_boardname:
        if (hostcfg.board_name.present()) replace(heap_text(hostcfg.board_name));
        break;
    case m_bytelimit:
        if (kbytes_limit_value() == unlimited_kbytes) replace("Unlimited"sv);
        else replace(number(kbytes_limit_value(), true).view());
        break;
    case m_bytesleft:
        if (kbytes_limit_value() == unlimited_kbytes) replace("Unlimited"sv);
        else replace(number(kbytes_left(), true).view());
        break;
    case m_city: replace(trimmed(u.city)); break;
    case m_dataphone: replace(trimmed(u.data_phone)); break;
    case m_daybytes: replace(kbytes(u.daily_download_bytes).view()); break;
    case m_dlbytes: replace(kbytes(u.total_download_bytes).view()); break;
    case m_dlfiles: replace(number(u.downloads.get()).view()); break;
    case m_expdate: replace(yymmdd_to_mmddyy(u.expiry_date.view()).view()); break;
    case m_homephone: replace(trimmed(u.home_phone)); break;
    case m_inconf: {
        const std::uint8_t* n = conference.rec.name;
        std::size_t len = n[0] < 10 ? n[0] : 10;
        replace(std::string_view(reinterpret_cast<const char*>(n + 1), len));
        break;
    }
    case m_lastdateon: replace(yymmdd_to_mmddyy(u.last_date_on.view()).view()); break;
    case m_lasttimeon: replace(u.last_time_on.view()); break;
    // The callers-counter file has no name in this door.
    case m_numcalls: replace(number(-1).view()); break;
    case m_numtimeson: replace(number(u.times_on.get()).view()); break;
    case m_security: replace(number(users.current_security).view()); break;
    case m_sysdate: replace(date_mmddyy().view()); break;
    case m_systime: replace(time_hhmm().view()); break;
    case m_timelimit: replace(number(ex.time_allowed.get_signed()).view()); break;
    case m_timeused: replace(number(minutes_since_logon()).view()); break;
    case m_upbytes: replace(kbytes(u.total_upload_bytes).view()); break;
    case m_upfiles: replace(number(u.uploads.get()).view()); break;
    case m_lastmsgno: replace(number(msgbase.high_message_number).view()); break;
    case m_msgcount: replace(grouped(mbf_single_text(msgbase.base_header + 8).view()).view()); break;
    case m_yes: replace("YES"sv); break;
    case m_no: replace("NO"sv); break;
    case m_event: replace(hostcfg.event_time.view()); break;
    case m_red: case m_green: case m_yellow: case m_blue:
    case m_magenta: case m_cyan: case m_white: case m_gray:
        replace(colour_word(i - m_red + 1).view());
        break;
    case m_default: replace(colour_word(0).view()); break;
    case m_cls:
        replace("\x1b[2J\x0c"sv);
        remove_name(x, i);
        output.line_count = 1;
        break;
    case m_clreol:
        replace("\x1b[K"sv);
        remove_name(x, i);
        break;
    case m_nonstop:
        output.line_count = -30000;
        remove_name(x, i);
        break;
    case m_more:
        force_page_break();
        remove_name(x, i);
        break;
    case m_wait: {
        neutralise_paused plain;
        press_enter();
    }
        remove_name(x, i);
        break;
    case m_ifmember: if_member(x); break;
    case m_play: replace(call.home_directory.view()); break;
    case m_colour_code: colour_codes(x); break;
    case m_beep: {
        neutralise_paused plain;
        beep();
    }
        remove_name(x, i);
        break;
    }
}

}  // namespace

void expand_macros(sstr& text) {
    // A display line in a language file may begin with "{" and is shown as it
    // stands while the transcript is being recorded.
    if (trace.trace_file_open && exchange.rec.language_extension.b[0] != ' ' && text.front() == '{')
        return;

    expansion x(text);
    x.neutralise = macros.neutralise;

    name_set present;
    find_names(x.buf, present);
    if (present.empty()) return;
    int from = m_param5w;
    for (;;) {
        int i = present.first_from(from);
        if (i < 0) break;
        run_action(x, i, present.first_at[i]);
        names_after_action(x.buf, present);
        if (i > m_param5w && x.restarts < 20) {
            ++x.restarts;
            from = m_param5w;
        } else {
            from = i + 1;
        }
    }
    for (int i = m_disp; i <= m_param4 && (present.bits[0] >> i) != 0; ++i) {
        if (!present.has(i)) continue;
        run_action(x, i, present.first_at[i]);
        names_after_action(x.buf, present);
    }
    text = x.buf.view();
}

void neutralise_macros(sstr& text) {
    struct flag_guard {
        flag_guard() { macros.neutralise = true; }
        ~flag_guard() { macros.neutralise = false; }
    } guard;
    expand_macros(text);
}
