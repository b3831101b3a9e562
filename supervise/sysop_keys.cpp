// The sysop's keys: what each extended key of the local keyboard does while
// the door waits or shows output.
#include "supervise/sysop_keys.h"

#include <cstdint>

#include "host/call.h"
#include "host/exchange.h"
#include "host/hostcfg.h"
#include "io/between_keys.h"
#include "io/command_errors.h"
#include "io/console.h"
#include "io/input.h"
#include "io/output.h"
#include "io/prompts.h"
#include "platform/le.h"
#include "platform/sstr.h"
#include "supervise/chat.h"
#include "supervise/shell.h"
#include "supervise/status.h"
#include "supervise/timelimits.h"
#include "support/files.h"
#include "support/numbers.h"
#include "support/trace.h"

namespace {

// Maps scan codes from the local keyboard to actions on the running call. handle_sysop_key is
// hooked into the key wait; it flips two-character flags in the exchange record, changes the
// door's own switches, or calls the chat, shell and time-limit code. Whatever the key did, it ends
// by redrawing the status bar, so a changed flag shows at once.
void toggle_flag(field<2>& f) { f.set(f.b[0] == '-' ? " 0" : "-1"); }

// Alt-I: feed the door's input from a file, or stop doing so.
void input_from_file() {
    if (input.input_file_active) {
        text_close(input.input_file);
        input.input_file_active = false;
        return;
    }
    new_line();
    ask_transient("Input from what file:", "(Enter)=none? ");
    if (!prompts.pending_command.empty()) {
        if (dos_exists(prompts.pending_command.c_str())) {
            assign_text_file(input.input_file, prompts.pending_command.c_str());
            if (text_reset(input.input_file) == 0) input.input_file_active = true;
        }
    }
    // The file name was read through the command buffer; left there, it could be taken for the
    // caller's next command.
    prompts.pending_command.clear();
}

// Alt-B: memory figures on the local screen. There is no overlay manager.
void memory_diagnostics() {
    sstr line = "[A";
    line += long_text(static_cast<std::int32_t>(dos_maxavail()));
    line += "/B0/R0/T0/L0]";
    // The address of a local variable stands for the current stack position; its low 16 bits are
    // printed.
    int marker = 0;
    line += long_text(static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(&marker) & 0xFFFF));
    line += "/";
    line += long_text(static_cast<std::int32_t>(dos_maxavail()));
    line += "\r\n";
    console_local_text(line.view());
}

void sysop_macro(int n) {
    sstr text;
    if (hostcfg.sysop_macros[n - 1].present()) text = hostcfg.sysop_macros[n - 1].view();
    // The text replaces any typeahead still waiting. n counts from 1, and an absent macro still
    // sends a bare Enter.
    bstr<128> typed = text;
    typed += "\r";
    output.typeahead = typed;
}

}  // namespace

void sysop_keys_init() { add_between_key_check(SYSOP_KEY, handle_sysop_key); }

void handle_sysop_key(std::uint8_t scan) {
    count_input_error(0);
    exchange_record& x = exchange.rec;
    switch (scan) {
        case 0x3C: lock_out(); break;
        case 0x3D: toggle_flag(x.printer_on); break;
        case 0x3E: toggle_flag(x.page_bell_on); break;
        case 0x3F: dos_shell(); break;
        case 0x41: toggle_flag(x.caller_alarm_on); break;
        case 0x42: disconnect(); break;
        case 0x43: toggle_flag(x.display_on); break;
        case 0x44:
            sysop_chat();
            request_redisplay();
            break;
        case 0x48: credit_time(300); break;
        // Takes five minutes, or one when fewer than five remain: 5 left becomes 0, but 4 left
        // becomes 3. The figure tested is the one time_left last stored.
        case 0x50: credit_time(x.minutes_left.get_signed() >= 5 ? -300 : -60); break;
        case 0x17: input_from_file(); break;
        case 0x19:
            output.printer_echo = !output.printer_echo;
            if (output.printer_echo) {
                // Printer echo forces plain text in both the call state and the exchange record.
                // Switching the echo off does not bring graphics back.
                call.graphics_on = false;
                x.graphics_mode = 'N';
            }
            break;
        case 0x21:
            if (trace.trace_file_open)
                close_trace_file();
            else
                open_trace_file();
            break;
        // 'X' and 'N' share one byte, so either key replaces the other's mark, and pressing the
        // same key twice clears it.
        case 0x2D: x.sysop_next = x.sysop_next == 'X' ? ' ' : 'X'; break;
        case 0x30: memory_diagnostics(); break;
        case 0x31: x.sysop_next = x.sysop_next == 'N' ? ' ' : 'N'; break;
        case 0x32:
            show_node_status();
            request_redisplay();
            break;
        default:
            // Scan codes 0x54 to 0x5D select macros 1 to 10.
            if (scan >= 0x54 && scan <= 0x5D) sysop_macro(scan - 0x53);
            break;
    }
    // Other keys fall back to page 0. PgUp pressed again finds page 2 still shown, which moves the
    // conference map on.
    int page = 0;
    if (scan == 0x47) page = 1;
    if (scan == 0x49) page = 2;
    if (scan == 0x51) page = 3;
    draw_status_line(page);
}
