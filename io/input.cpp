// Keyboard and line input: the one key routine of the door and the line
// editor built on it, with the carrier and keyboard time-out watch and the
// modem handling at hang-up.
//
// Bytes this file sends to the caller (always through the output pipeline):
//   BS " " BS                     erase the last character of a field
//   CAN CAN CAN BS BS BS "   " BS BS BS
//                                 refuse a control character
//   BEL CAN BS " " BS             refuse a character in a full field
//   "."                           echo of a hidden (password) character
//   CR + saved prompt             redraw after an interruption
#include "io/input.h"

#include <string_view>

#include "host/call.h"
#include "host/exchange.h"
#include "host/hostcfg.h"
#include "io/between_keys.h"
#include "io/caller_log.h"
#include "io/console.h"
#include "io/keys.h"
#include "io/output.h"
#include "io/prompts.h"
#include "io/serial.h"
#include "platform/clock.h"
#include "platform/wait.h"
#include "platform/console/key_decoder.h"
#include "platform/sstr.h"
#include "support/dates.h"
#include "support/files.h"

input_state input;

namespace {

constexpr std::uint8_t key_bs = 8;
constexpr std::uint8_t key_tab = 9;
constexpr std::uint8_t key_lf = 10;
constexpr std::uint8_t key_cr = 13;
constexpr std::uint8_t key_esc = 27;
constexpr std::uint8_t key_del = 127;

constexpr std::string_view erase_one = "\b \b";
constexpr std::string_view refuse_control = "\x18\x18\x18\b\b\b   \b\b\b";
constexpr std::string_view refuse_full = "\a\x18\b \b";

// The wait of get_key runs on whole seconds; a jump of more than this many
// seconds (or backwards) is a clock change or midnight and restarts the count.
constexpr std::int32_t longest_plausible_wait = 9999;

// Next character of the sysop's input file, or -1 at its end. Text files end
// at the end of the data or at a Ctrl-Z, as the host's own text files do.
int next_input_file_char() {
    text_stream& f = input.input_file;
    if (f.handle < 0) return -1;
    if (f.pos >= f.end) {
        std::int32_t n = dos_read(f.handle, f.buf, f.buf_size);
        if (n <= 0) return -1;
        f.pos = 0;
        f.end = static_cast<std::uint16_t>(n);
    }
    std::uint8_t c = f.buf[f.pos++];
    if (c == 0x1A) return -1;
    return c;
}

void queue_caller_key(void*, std::uint8_t b) {
    if (input.caller_queued < sizeof input.caller_queue) input.caller_queue[input.caller_queued++] = b;
}
constexpr platform::key_sink caller_sink{queue_caller_key, nullptr};

// Moves the caller's bytes through the key decoder until a key comes out or
// none are left, and lets the decoder's ESC wait run out; true when a decoded
// key is waiting. Bytes of a sequence the decoder swallows never count as a
// key, so a timed wait is not cut short by them.
bool caller_key_waiting() {
    if (input.caller_queued > 0) return true;
    while (com_char_ready()) {
        std::uint8_t b = com_get_char();
        if (b == key_carrier_lost) continue;
        platform::key_decoder_feed(input.caller_keys, b, platform::monotonic_ms(), caller_sink);
        if (input.caller_queued > 0) return true;
    }
    platform::key_decoder_timeout(input.caller_keys, platform::monotonic_ms(), caller_sink);
    return input.caller_queued > 0;
}

// The waiting seconds at which the key wait acts: the status line's moments
// (2, 30, 55 and 58 of each waiting minute) and the keyboard time-out.
bool is_status_moment(std::int32_t elapsed) {
    const std::int32_t s = elapsed % 60;
    return s == 2 || s == 30 || s == 55 || s == 58;
}

// The first waiting second after `elapsed` at which the key wait acts.
std::int32_t next_moment(std::int32_t elapsed, std::int32_t limit) {
    std::int32_t e = elapsed + 1;
    while (!is_status_moment(e) && !(limit > 0 && e >= limit)) ++e;
    return e;
}

// When an unfinished escape sequence of the caller ends (no_deadline when
// there is none).
std::uint64_t caller_escape_deadline() {
    const platform::key_decoder& d = input.caller_keys;
    return d.npending > 0 ? d.pending_since_ms + d.table->escape_wait_ms : platform::no_deadline;
}

// One wait of the key wait: for the caller's line or the sysop's keyboard,
// and at most until the clock of the day reaches the second `second` (a
// count of seconds since midnight, which may run past it) or the caller's
// escape sequence ends.
void wait_for_next_moment(std::int32_t second) {
    const std::int64_t until = static_cast<std::int64_t>(second) * 1000;
    const std::int64_t exact = platform::ms_since_midnight();
    const std::uint64_t now = platform::monotonic_ms();
    std::uint64_t deadline = now + static_cast<std::uint64_t>(until > exact ? until - exact : 1);
    const std::uint64_t escape = caller_escape_deadline();
    if (escape < deadline) deadline = escape;
    platform::wait_until(deadline);
}

std::uint8_t take_caller_key() {
    std::uint8_t b = input.caller_queue[0];
    --input.caller_queued;
    for (std::size_t i = 0; i < input.caller_queued; ++i) input.caller_queue[i] = input.caller_queue[i + 1];
    input.waiting_for_caller = true;
    return b;
}

// The answer of get_key from its sources; the command-table entry is put
// back by the caller.
std::uint8_t wait_for_key() {
    // The rest of a caller's extended key comes before anything else.
    if (input.caller_queued > 0) return take_caller_key();
    if (!output.typeahead.empty()) {
        // Type-ahead holds only local keys (typed during output, or a sysop
        // macro), so the key did not come from the caller.
        auto c = output.typeahead.byte(0);
        output.typeahead.erase(0, 1);
        input.waiting_for_caller = false;
        return c;
    }

    if (input.input_file_active) {
        int c = next_input_file_char();
        // E3h means a lost carrier to every reader of keys; a file byte of
        // that value is no key.
        while (c == key_carrier_lost) c = next_input_file_char();
        if (c >= 0) {
            input.waiting_for_caller = false;
            return static_cast<std::uint8_t>(c);
        }
        text_close(input.input_file);
        input.input_file_active = false;
    }

    com_drain();
    serial.pause_char = 0xFF;  // a caller's Ctrl-S is an ordinary key while we wait
    std::int32_t start = seconds_since_midnight();
    std::int32_t last = 0;
    const std::int32_t limit = 60 * static_cast<std::int32_t>(hostcfg.keyboard_timeout);

    for (;;) {
        run_between_key_checks(EACH_TURN);
        if (call.logoff_pending) return key_carrier_lost;

        if (local_key_waiting()) {
            input.waiting_for_caller = false;
            std::uint8_t c = read_local_key();
            if (c == 0 && output.sysop_keys_enabled) {
                run_between_key_checks(SYSOP_KEY, read_local_key());
                return key_none;
            }
            if (c == key_carrier_lost) return key_none;
            return c;
        }

        if (output.line_count >= 2000) return key_ctrl_k;

        if (!call.local_flag) {
            input.waiting_for_caller = true;
            if (!com_carrier()) {
                check_carrier();
                if (!com_carrier()) return key_carrier_lost;
            }
            if (caller_key_waiting()) return take_caller_key();
        }

        std::int32_t now = seconds_since_midnight();
        std::int32_t elapsed = now - start;
        if (elapsed < 0 || elapsed > longest_plausible_wait) {
            elapsed = 0;
            start = now;
        }
        if (elapsed == last) {
            wait_for_next_moment(start + next_moment(elapsed, limit));
            continue;
        }

        if (limit > 0 && elapsed >= limit) {
            keyboard_timeout();
            return key_carrier_lost;
        }
        switch (elapsed % 60) {
        case 2:
        case 30:
        case 55:
        case 58:
            run_between_key_checks(STATUS_DUE);
            // A chat is no idle caller: its time-out never runs out.
            if (elapsed >= 55 && call.chat_active) start = now;
            if (limit > 0 && limit - elapsed < 90) {
                beep();
                // Sending sets the pause character back; the wait goes on.
                serial.pause_char = 0xFF;
            }
            break;
        default:
            break;
        }
        last = elapsed;
    }
}

// Line editor state for one call of input_line.
struct line_edit {
    sstr& buffer;
    std::size_t max;
    bool echo;
    bool auto_enter;
    sstr saved_prompt;
    std::uint8_t key = 0;
};

void redisplay(line_edit& e) {
    output.typeahead.clear();
    emit_char('\r');
    emit_text(e.saved_prompt.view());
    output.line_count = 1;
}

// The field as the caller sees it: a hidden field (a password) shows dots,
// also when it is redrawn or holds preset text.
sstr shown_field(const line_edit& e) {
    if (e.echo) return e.buffer;
    sstr dots;
    for (std::size_t i = 0; i < e.buffer.size(); ++i) dots += '.';
    return dots;
}

void erase_last(line_edit& e) {
    if (e.buffer.empty()) return;
    e.buffer.truncate(e.buffer.size() - 1);
    show_text(erase_one);
}

// Adds one typed character; false when it was not added (filtered out or
// the field is full).
bool add_char(line_edit& e, std::uint8_t ch) {
    ch = filter_input_char(ch);
    if (ch == 0) return false;
    if (e.buffer.size() >= e.max) {
        show_text(refuse_full);
        return false;
    }
    if (console_where_x() > 79) new_line();
    e.buffer.append(static_cast<char>(ch));
    emit_char(e.echo ? static_cast<char>(ch) : '.');
    if (e.auto_enter && e.buffer.size() >= e.max) e.key = key_cr;
    return true;
}

}  // namespace

void input_init() {
    if (input.input_file_active) text_close(input.input_file);
    input = input_state{};
}

bool key_ready() {
    if (local_key_waiting() || !output.typeahead.empty()) return true;
    if (call.local_flag) return false;
    return caller_key_waiting() || !com_carrier();
}

std::uint8_t get_key() {
    const char entry = prompts.current_command;
    std::uint8_t c = wait_for_key();
    if (prompts.current_command != entry) select_command(entry);
    return c;
}

std::uint8_t get_key_timed(std::uint32_t ms) {
    const std::uint32_t start = static_cast<std::uint32_t>(ms_since_midnight());
    const std::uint32_t deadline = start + ms;
    while (!key_ready()) {
        // The clock of the day reads in hundredths: the time is up at the
        // first hundredth past the deadline.
        const std::uint32_t over = (deadline / 10 + 1) * 10;
        const std::uint32_t exact = platform::ms_since_midnight();
        std::uint64_t until = platform::monotonic_ms() + (over > exact ? over - exact : 1);
        const std::uint64_t escape = caller_escape_deadline();
        platform::wait_until(escape < until ? escape : until);
        auto now = static_cast<std::uint32_t>(ms_since_midnight());
        if (now > deadline || now < start) return key_none;
    }
    return get_key();
}

void keyboard_timeout() {
    new_line();
    log_note("Keyboard Time Expired!", true);
    call.logoff_pending = true;
}

std::uint32_t output_patience_ms() {
    constexpr std::uint32_t longest = 5 * 60 * 1000;
    if (hostcfg.keyboard_timeout <= 0 || call.chat_active) return longest;
    return 60u * 1000u * static_cast<std::uint32_t>(hostcfg.keyboard_timeout);
}

void check_carrier() {
    if (!call.local_flag && !input.carrier_guard) com_probe();
    check_known_carrier();
}

void check_known_carrier() {
    if (input.carrier_guard) return;
    input.carrier_guard = true;
    if (!call.local_flag && !com_carrier()) {
        if (!call.logoff_pending && !call.logoff_done) {
            delay_ms(1000);
            if (!com_carrier() && (call.run_mode == '-' || call.run_mode == 'N')) {
                new_line();
                log_note(com_caller_stopped_reading() ? "Carrier Lost ... (caller took no output)" : "Carrier Lost ...",
                         true);
            }
        }
        call.logoff_pending = true;
    }
    input.carrier_guard = false;
}

void input_line(sstr& buffer, int max, bool echo, bool auto_enter) {
    if (max < 1) max = 1;
    if (max > 255) max = 255;
    line_edit e{buffer, static_cast<std::size_t>(max), echo, auto_enter, output.current_line};
    console.cursor_moved = false;

    if (output.line_count > 3000) redisplay(e);
    output.line_count = 1;
    emit_default_colour();
    emit_text(shown_field(e).view());

    run_between_key_checks(LINE_START);

    do {
        run_between_key_checks(BEFORE_KEY);
        if (output.line_count >= 2000) {
            redisplay(e);
            emit_default_colour();
            emit_text(shown_field(e).view());
        }
        e.key = get_key();
        emit_default_colour();

        switch (e.key) {
        case key_cr:
        case key_lf:
        case key_none:
            break;
        case key_esc:
            if (hostcfg.escape_setting && auto_enter) {
                add_char(e, e.key);
            } else {
                while (!buffer.empty()) erase_last(e);
            }
            break;
        case key_tab:
            // Spaces to the next multiple of four; a full field beeps once.
            do {
                if (!add_char(e, ' ')) break;
            } while (e.key == key_tab && buffer.size() < e.max && buffer.size() % 4 != 0);
            break;
        case key_bs:
        case key_del:
            erase_last(e);
            break;
        case key_ctrl_k:
            cancel_output();
            break;
        case 0:
            // An extended key (a cursor key of the caller's terminal, or a
            // local one while the sysop keys are off): its scan code follows,
            // and a line of input has no use for either.
            get_key();
            break;
        case key_carrier_lost:
            check_carrier();
            buffer = "\xE3";
            return;
        default:
            if (e.key >= 32) {
                add_char(e, e.key);
            } else {
                show_text(refuse_control);
            }
            break;
        }
    } while (e.key != key_cr && !call.logoff_pending);

    output.current_line = e.saved_prompt;
    output.current_line += shown_field(e).view();
    console.cursor_moved = false;
}

void read_line(sstr& buffer, int max) {
    buffer.clear();
    input_line(buffer, max, true, false);
}

void request_redisplay() {
    output.typeahead.clear();
    output.line_count = 2000;
}

void hang_up() {
    com_drain();
    const bool speeds_differ = exchange.rec.connect_speed.view() != exchange.rec.port_speed.view();
    // A modem connected slower than its port still holds what it buffered;
    // only a serial tty has such a modem behind it (a socket or a pty has
    // nothing left to drain once the line took the bytes).
    delay_ms(!call.local_flag && speeds_differ && com_is_tty() ? 5000 : 500);
    com_drop_dtr();
    delay_ms(500);
}

void read_modem_line() {
    com_drain();
    const std::int32_t start = seconds_since_midnight();
    prompts.pending_command.clear();
    sstr partial;
    while (prompts.pending_command.empty()) {
        std::int32_t now = seconds_since_midnight();
        if (now - start > 5 || now < start) {
            prompts.pending_command = "?";
        } else if (com_char_ready()) {
            std::uint8_t c = com_get_char();
            if (c >= 32 && c <= 126) {
                partial += static_cast<char>(c);
            } else if (c == key_lf && partial.size() >= 2) {
                prompts.pending_command = partial;
                partial.clear();
            }
        } else {
            // The modem's answer, or the end of its five seconds.
            const std::int64_t until = static_cast<std::int64_t>(start + 6) * 1000;
            const std::int64_t exact = platform::ms_since_midnight();
            platform::wait_for_ms(static_cast<std::uint64_t>(until > exact ? until - exact : 1));
        }
    }
}

void go_off_hook() {
    // Modem commands mean something only to a modem: a tty line.
    if (serial.port_number == 0 || call.local_flag || !com_is_tty()) return;
    console_local_text("Going Off-Hook ...");
    int attempts = 0;
    com_raise_dtr();
    sstr& line = prompts.pending_command;
    do {
        ++attempts;
        if (com_char_ready()) read_modem_line();
        if (com_carrier()) {
            com_drop_dtr();
            delay_ms(500);
            com_raise_dtr();
            delay_ms(200);
        }
        com_send("\r");
        do {
            read_modem_line();
        } while (line.front() != '?');
        sstr command = hostcfg.off_hook_command.view();
        command += '\r';
        com_send(command.view());
        do {
            read_modem_line();
        } while (line.front() == 'A');
        console_local_text(line.view());
        console_local_text(" ");
    } while (!(line == "OK" || line.front() == '?' || attempts > 5));
    console_local_text("\r\n");
}

std::uint8_t filter_input_char(std::uint8_t c) {
    if (hostcfg.no_input_filter) return c;
    bool allowed = c == 8 || c == 9 || c == 13 || c == 27 || c == 28 || c == 29 || c == 31 ||
                   (c >= 32 && c <= 127) || (c >= 169 && c <= 223) || (c >= 247 && c <= 250);
    return allowed ? c : 0;
}
