// Colour codes and macro expansion.
//
// expand_macros rewrites a text in place: macro names from the fixed table
// of io/macro_text.h ("$NAME$", "@TIMELEFT@", "$RED$", "@X1F" ...) become
// their current values. The scan walks the table from entry 4 to 70 and
// starts over at 4 after every action of an entry above 4 (at most 19
// times), then runs the parameter entries 0 to 3 once, so that text placed
// in "$2$".."$4$" is shown as it stands. neutralise_macros runs the same
// scan with every value turned into "(deleted)", for text typed by a caller.
//
// One expansion works in a buffer of its own on the stack: the pause of
// "@WAIT@" shows a prompt, and that prompt is expanded in turn while the
// outer expansion is still running.
#include "io/macros.h"

#include <cstdint>
#include <cstring>
#include <string_view>

#include "host/call.h"
#include "host/conference.h"
#include "host/exchange.h"
#include "host/hostcfg.h"
#include "host/registration.h"
#include "io/console.h"
#include "io/macro_text.h"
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
using namespace macro_text;

constexpr std::size_t value_limit = 128;
constexpr std::int32_t unlimited_kbytes = 32767;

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

// The common replacement step, the value cut to its first 128 bytes, or
// "(deleted)".
void replace_name(expansion& x, const name_pattern& n, std::string_view value, std::size_t from = 0,
                  bool found = false) {
    replace_text(x.buf, n, x.neutralise ? "(deleted)"sv : value.substr(0, value_limit), from, found);
}

void remove_name(expansion& x, int i) { replace_name(x, pattern_of(i), ""sv); }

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
    if (!has_marks(text)) return;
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
