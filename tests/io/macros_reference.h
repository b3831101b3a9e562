// Macro expansion as it stood before the one-pass name scan: the names in a
// text found through buckets of their first two bytes, a value copied into a
// buffer of its own before it is put in, every replacement searched from the
// start of the text, and every name looked for again after each action. Kept
// as the reference that io/macros.cpp is compared with on random and edge
// texts (tests/io and fuzz/); nothing of the door calls it.
#pragma once

#include "io/macros.h"

#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <string_view>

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


namespace macros_reference {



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

// Every name begins with "$" or "@"; the names are bucketed by their first
// two bytes so that finding which names occur takes one pass over the text.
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

// One expansion: its buffer, its restart counter and whether names become
// "(deleted)".
struct expansion {
    sstr buf;
    int restarts = 1;
    bool neutralise = false;
    // A conference test that named no conference keeps its name; each later
    // visit only takes the next digits and character after it.
    bool member_name_kept = false;
};

// Replaces buf[pos, pos + n) by v, keeping the first 255 bytes; v must not
// point into buf.
inline void splice(sstr& buf, std::size_t pos, std::size_t n, std::string_view v) {
    const std::size_t cap = sstr::capacity;
    std::size_t tail = buf.len - pos - n;
    std::size_t vn = v.size() < cap - pos ? v.size() : cap - pos;
    std::size_t tn = tail < cap - pos - vn ? tail : cap - pos - vn;
    std::memmove(buf.buf + pos + vn, buf.buf + pos + n, tn);
    std::memcpy(buf.buf + pos, v.data(), vn);
    buf.len = static_cast<std::uint8_t>(pos + vn + tn);
    buf.buf[buf.len] = 0;
}

// The common replacement step: up to 10 times, the first occurrence of name
// becomes the value. Searching from the start each time bounds a value that
// contains its own name.
inline void replace_name(expansion& x, std::string_view name, std::string_view value) {
    bstr<value_limit> v = x.neutralise ? "(deleted)"sv : value;
    for (int pass = 0; pass < 10; ++pass) {
        std::size_t pos = x.buf.find(name);
        if (pos == std::string_view::npos) return;
        splice(x.buf, pos, name.size(), v.view());
    }
}

inline void remove_name(expansion& x, std::string_view name) { replace_name(x, name, ""sv); }

// The set of entries whose names occur in a text, bit i for entry i.
struct name_set {
    std::uint64_t bits[2] = {0, 0};
    bool has(int i) const { return (bits[i >> 6] >> (i & 63)) & 1; }
    void add(int i) { bits[i >> 6] |= std::uint64_t{1} << (i & 63); }
    // The lowest entry at or above `from`, or -1.
    int first_from(int from) const {
        for (int w = from >> 6; w < 2; ++w) {
            std::uint64_t word = bits[w];
            if (w == from >> 6) word &= ~std::uint64_t{0} << (from & 63);
            if (word) return w * 64 + std::countr_zero(word);
        }
        return -1;
    }
};

// The next '$' or '@' in [from, end), or nullptr. The two are looked for
// with memchr, each only again once the scan has passed the one it found.
struct mark_scan {
    const char* end;
    const char* dollar;
    const char* at;
    mark_scan(const char* from, const char* to)
        : end(to), dollar(find(from, '$')), at(find(from, '@')) {}
    const char* find(const char* from, char c) const {
        return from < end ? static_cast<const char*>(std::memchr(from, c, static_cast<std::size_t>(end - from)))
                          : nullptr;
    }
    const char* next() {
        const char* p = !dollar ? at : !at ? dollar : dollar < at ? dollar : at;
        if (p == dollar && p) dollar = find(p + 1, '$');
        if (p == at && p) at = find(p + 1, '@');
        return p;
    }
};

inline name_set names_present(const sstr& buf) {
    name_set set;
    if (buf.len < 2) return set;
    // A mark in the last byte starts no name.
    mark_scan marks(buf.buf, buf.buf + buf.len - 1);
    while (const char* m = marks.next()) {
        const std::size_t p = static_cast<std::size_t>(m - buf.buf);
        const name_bucket& b = name_buckets[bucket_of(*m, buf.buf[p + 1])];
        std::string_view rest(buf.buf + p, buf.len - p);
        for (int k = 0; k < b.count; ++k) {
            int i = b.entry[k];
            if (!set.has(i) && rest.starts_with(macro_names[i])) set.add(i);
        }
    }
    return set;
}

// Decimal digits with commas between groups of three; a leading minus sign
// stays outside the grouping.
inline sstr grouped(std::string_view decimal) {
    if (!decimal.empty() && decimal.front() == '-') {
        sstr r = "-";
        r += insert_commas(decimal.substr(1));
        return r;
    }
    return insert_commas(decimal);
}

inline sstr number(std::int64_t n, std::string_view suffix = ""sv) {
    char digits[24];
    auto res = std::to_chars(digits, digits + sizeof digits, n);
    sstr t(std::string_view(digits, static_cast<std::size_t>(res.ptr - digits)));
    t += suffix;
    return grouped(t.view());
}

template <std::size_t N>
inline sstr trimmed(const field<N>& f) { return trimmed_right(f.view()); }

inline sstr heap_text(const heap_string& h) { return trimmed_right(h.view()); }

inline sstr kbytes(const std::uint8_t* mbf8) { return grouped(kbytes_text(mbf8).view()); }

inline int minutes_since_logon() {
    int now = minutes_since_midnight();
    int logon = exchange.rec.logon_minute.get_signed();
    int used = now - logon;
    if (now < logon) used += 1440;
    return used;
}

inline std::int32_t kbytes_limit_value() {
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
inline void if_member(expansion& x) {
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
inline void colour_codes(expansion& x) {
    std::size_t pos;
    while ((pos = x.buf.find("@X"sv)) != std::string_view::npos) {
        bstr<4> code = x.buf.view().substr(pos, 4);
        bstr<30> seq;
        if (code.size() == 4) seq = attribute_sequence(code.view());
        replace_name(x, code.view(), seq.view());
    }
}

inline void run_action(expansion& x, int i) {
    const std::string_view name = macro_names[i];
    const exchange_record& ex = exchange.rec;
    const user_record& u = users.rec;
    auto replace = [&](std::string_view v) { replace_name(x, name, v); };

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
    case m_bps: replace(trimmed(ex.connect_speed).view()); break;
    case m_port_speed: replace(trimmed(ex.port_speed).view()); break;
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
        if (hostcfg.sysop_name.present()) replace(heap_text(hostcfg.sysop_name).view());
        break;
    case m_name:
    case m_user: replace(users.full_name.view()); break;
    case m_conf: replace(number(u.conference_byte).view()); break;
    case m_time:
    case m_timeleft: replace(number(ex.minutes_left.get_signed()).view()); break;
    case m_node:
        if (hostcfg.node_number.present()) replace(heap_text(hostcfg.node_number).view());
        break;
    case m_confnum: replace(number(users.current_conference).view()); break;
    case m_boardname:
        if (hostcfg.board_name.present()) replace(heap_text(hostcfg.board_name).view());
        break;
    case m_bytelimit:
        if (kbytes_limit_value() == unlimited_kbytes) replace("Unlimited"sv);
        else replace(number(kbytes_limit_value(), "k"sv).view());
        break;
    case m_bytesleft:
        if (kbytes_limit_value() == unlimited_kbytes) replace("Unlimited"sv);
        else replace(number(kbytes_left(), "k"sv).view());
        break;
    case m_city: replace(trimmed(u.city).view()); break;
    case m_dataphone: replace(trimmed(u.data_phone).view()); break;
    case m_daybytes: replace(kbytes(u.daily_download_bytes).view()); break;
    case m_dlbytes: replace(kbytes(u.total_download_bytes).view()); break;
    case m_dlfiles: replace(number(u.downloads.get()).view()); break;
    case m_expdate: replace(yymmdd_to_mmddyy(u.expiry_date.view()).view()); break;
    case m_homephone: replace(trimmed(u.home_phone).view()); break;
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
        remove_name(x, name);
        output.line_count = 1;
        break;
    case m_clreol:
        replace("\x1b[K"sv);
        remove_name(x, name);
        break;
    case m_nonstop:
        output.line_count = -30000;
        remove_name(x, name);
        break;
    case m_more:
        force_page_break();
        remove_name(x, name);
        break;
    case m_wait: {
        neutralise_paused plain;
        press_enter();
    }
        remove_name(x, name);
        break;
    case m_ifmember: if_member(x); break;
    case m_play: replace(call.home_directory.view()); break;
    case m_colour_code: colour_codes(x); break;
    case m_beep: {
        neutralise_paused plain;
        beep();
    }
        remove_name(x, name);
        break;
    }
}

inline bool has_macro_marks(const sstr& text) {
    return std::memchr(text.buf, '$', text.len) != nullptr ||
           std::memchr(text.buf, '@', text.len) != nullptr;
}

inline void expand_macros(sstr& text) {
    if (!has_macro_marks(text)) return;
    // A display line in a language file may begin with "{" and is shown as it
    // stands while the transcript is being recorded.
    if (trace.trace_file_open && exchange.rec.language_extension.b[0] != ' ' && text.front() == '{')
        return;

    expansion x;
    x.buf = text;
    x.neutralise = macros.neutralise;

    name_set present = names_present(x.buf);
    int from = m_param5w;
    for (;;) {
        int i = present.first_from(from);
        if (i < 0) break;
        run_action(x, i);
        present = names_present(x.buf);
        if (i > m_param5w && x.restarts < 20) {
            ++x.restarts;
            from = m_param5w;
        } else {
            from = i + 1;
        }
    }
    for (int i = m_disp; i <= m_param4; ++i) {
        if (!present.has(i)) continue;
        run_action(x, i);
        present = names_present(x.buf);
    }
    text = x.buf;
}

inline void neutralise_macros(sstr& text) {
    struct flag_guard {
        flag_guard() { macros.neutralise = true; }
        ~flag_guard() { macros.neutralise = false; }
    } guard;
    macros_reference::expand_macros(text);
}

}  // namespace macros_reference
