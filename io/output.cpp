// The output pipeline. One routine, emit_text, fans every string out to the
// capture file, the caller's serial line, the trace file, the printer and the
// local screen, and watches the local keyboard while output flows so that
// sysop keys and Ctrl-K act at once during long displays.
#include "io/output.h"

#include <cstring>

#include "host/call.h"
#include "host/exchange.h"
#include "host/hostcfg.h"
#include "io/between_keys.h"
#include "io/caller_colour.h"
#include "io/console.h"
#include "io/input.h"
#include "io/keys.h"
#include "io/macros.h"
#include "io/prompts.h"
#include "io/serial.h"
#include "platform/dos/printer.h"
#include "platform/process.h"
#include "platform/sstr.h"
#include "support/fatal.h"
#include "support/report.h"
#include "support/trace.h"

output_state output;

void output_init() {
    // The layers below reach the caller through the output pipeline.
    report.caller_text = show_text;
    report.caller_line_end = new_line;
    caller_colour_forget();
    output.line_count = 0;
    output.current_line.clear();
    output.typeahead.clear();
    output.capture_active = false;
    output.capture_file = text_stream{};
    output.printer_echo = false;
    output.sysop_keys_enabled = true;
}

bool print_text(int port, std::string_view text) {
    if (port <= 0) return false;
    for (unsigned char c : text)
        if (!platform::printer_put(port - 1, c)) return false;
    return true;
}

// One waiting local key, if any, is taken while output flows.
static void check_local_key() {
    if (!local_key_waiting()) return;
    std::uint8_t key = read_local_key();
    if (key == 0 && output.sysop_keys_enabled) {
        run_between_key_checks(SYSOP_KEY, read_local_key());
    } else if (key == key_ctrl_k) {
        cancel_output();
    } else if (key == key_carrier_lost) {
        // The value that means a lost carrier never comes from the keyboard.
    } else if (output.typeahead.size() < output.typeahead.capacity) {
        output.typeahead += static_cast<char>(key);
    }
}

namespace {

// emit_text, and show_line_with_end's text, whose line end follows at once:
// the caller's line holds that text back to send it with its line end.
void emit(std::string_view argument, bool line_end_follows) {
    // A copy: what the argument shows may change under the key check (a
    // sysop key, Ctrl-K emptying the answer line). A plain array, as this
    // runs for every piece of output.
    char copy[255];
    const std::size_t n = argument.size() < sizeof copy ? argument.size() : sizeof copy;
    if (n) std::memcpy(copy, argument.data(), n);
    std::string_view text(copy, n);
    if (output.line_count > 8000) {
        output.line_count = 2000;
        show_expanded_line("^K");
    }
    check_local_key();
    if (text.empty()) return;

    if (output.capture_active) {
        try {
            text_write(output.capture_file, text);
        } catch (const platform::runtime_fault&) {
            // The report goes to the caller, not into the capture again.
            output.capture_active = false;
            fatal_error("Disk Full! Writing DUZO capture...");
        }
        return;
    }
    if (!call.local_flag) {
        char lean[sizeof copy];
        const std::string_view bytes = lean_caller_text(text, lean);
        if (line_end_follows) com_send_before_line_end(bytes);
        else com_send(bytes);
    }
    if (trace.trace_file_open) trace_text(text);
    if (output.printer_echo) {
        if (!print_text(hostcfg.printer_port, text.substr(0, 128))) {
            output.printer_echo = false;
            exchange.rec.printer_on.set(" 0");
        }
    }
    // The caller has had the bell; the local screen is spared it while the
    // sysop's alarm is off.
    if (text.front() == '\x07' && exchange.rec.caller_alarm_on.b[0] == ' ') text.remove_prefix(1);
    if (!text.empty()) {
        if (text.front() == '\r')
            output.current_line.clear();
        else
            output.current_line += text;
    }
    if (exchange.rec.display_on.b[0] == '-') console_write(text);
}

}  // namespace

void emit_text(std::string_view argument) { emit(argument, false); }

void show_line_with_end(std::string_view text) {
    emit(text, true);
    new_line();
}

void emit_char(char c) { emit_text(std::string_view(&c, 1)); }

void show_text(std::string_view text) { emit_text(text); }

void show_expanded(std::string_view text) {
    sstr work = text;
    expand_macros(work);
    emit_text(work.view());
}

void show_line(std::string_view text) {
    show_text(text);
    new_line();
}

void show_expanded_line(std::string_view text) {
    show_expanded(text);
    new_line();
}

void new_line() {
    wait_for_room();
    check_known_carrier();
    // One piece: the line end leaves with the line it ends.
    emit_text("\r\n");
    // A Ctrl-K taken while the line end went out (the key waited for a line
    // that had no room) is shown now: whoever reads the line count next
    // ends the display, and nothing would show it after that.
    if (output.line_count > 8000) {
        output.line_count = 2000;
        show_expanded_line("^K");
    }
    // An ordinary count stops at 999: a caller who never pauses (no page
    // length, or no pauses asked for) would otherwise climb into 1000, the
    // value of a listing stopped at "More:", and lose the rest of a long
    // display. Counts from 1000 up are the special values and go on as they
    // are.
    if (!output.capture_active && output.line_count != 999) ++output.line_count;
}

void beep() { emit_char('\x07'); }

void show_spaces(std::uint8_t n) {
    if (n == 0) return;
    sstr spaces;
    for (int i = 0; i < n; ++i) spaces += ' ';
    emit_text(spaces.view());
}

void show_space() { show_spaces(1); }

void clear_line(std::uint8_t extra) {
    if (output.printer_echo) print_text(hostcfg.printer_port, "\n");
    std::uint8_t n = static_cast<std::uint8_t>(output.current_line.size());
    if (call.graphics_on) {
        show_text("\r\x1b[K");
    } else {
        emit_char('\r');
        show_spaces(static_cast<std::uint8_t>(extra + n));
        emit_char('\r');
    }
    emit_default_colour();
}

void cancel_output() {
    empty_serial_rings();
    caller_colour_forget();
    output.line_count = 9000;
    output.typeahead.clear();
    prompts.pending_command.clear();
}

void show_ruler(int indent, int width) {
    show_expanded("$WHITE$");
    std::string dashes(static_cast<std::size_t>(width < 0 ? 0 : (width > 255 ? 255 : width)), '-');
    sstr ruler;
    if (indent >= 0) {
        ruler = std::string(static_cast<std::size_t>(indent > 255 ? 255 : indent), ' ');
        ruler += "(";
        ruler += dashes;
        ruler += ")";
    } else {
        ruler = dashes;
    }
    show_text(ruler);
    show_expanded_line("$YELLOW$");
}
