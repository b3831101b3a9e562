// Error reporting and the fatal exit. Every fatal condition ends the door the
// same way: two lines in $door.err, the heading on the local screen, the
// message to the caller and the caller log, the port and trace released, a
// 15-second chance for the sysop to read it, and exit code 99.
#include "support/fatal.h"

#include "display/macros.h"
#include "io/console.h"
#include "io/output.h"
#include "io/prompts.h"
#include "io/serial.h"
#include "lifecycle/call.h"
#include "lifecycle/logging.h"
#include "lifecycle/users.h"
#include "platform/process.h"
#include "support/files.h"
#include "support/trace.h"
#include "support/utilities.h"

fatal_state fatal;

namespace {
// Set while the fatal path runs: a second fault inside it (a failing disk
// while writing $door.err, say) must not start the path again.
bool in_fatal_exit = false;
}  // namespace

void fatal_error(std::string_view message) {
    bstr<128> text = message;
    console_local_text("\x07\x07\r\n");
    sstr full = "Error: ";
    full += text;
    fatal_exit(full.view());
}

void open_failure(int code) {
    macros.param_3 = files.current_file_name;
    macros.param_5w = static_cast<std::uint16_t>(code);
    fatal_error("[$5W$] Can't open: $3$");
}

static sstr fatal_heading() {
    sstr heading = "@SYSDATE@ @SYSTIME@ ($NODE$) @USER@ in ";
    heading += call.program_name;
    heading += " ";
    heading += call.runtime_version;
    expand_macros(heading);
    return heading;
}

void fatal_exit(std::string_view message) {
    if (in_fatal_exit) platform::exit_process(99);
    in_fatal_exit = true;
    try {
        sstr text = message;
        expand_macros(text);
        sstr heading = fatal_heading();

        text_stream err;
        assign_text_file(err, "$door.err");
        if (text_append(err) == 0) {
            try {
                text_write_line(err, heading.view());
                sstr line = " ";
                line += text;
                text_write_line(err, line.view());
            } catch (const platform::runtime_fault&) {
                // A full disk loses the log lines; the rest of the path still runs.
            }
            text_close(err);
        }

        new_line();
        console_local_text(heading.view());
        console_local_text("\r\n");
        log_note(text.view(), true);
        console_local_text("\r\n");
        if (!call.local_flag) show_line("Fatal Error!  Returning to system...");
        com_close();
        close_trace_file();
        fifteen_second_pause();
    } catch (const platform::runtime_fault&) {
        // A fault while reporting a fault: end as the path would have.
    }
    in_fatal_exit = false;
    platform::exit_process(99);
}

void fifteen_second_pause() {
    console_local_text("(15 second delay) Press (Enter): \x07\x07");
    for (int i = 0; i < 150; ++i) {
        if (local_key_waiting()) return;
        delay_ms(100);
    }
}

void runtime_error_handler(int number, std::uint32_t address) {
    sstr text = "Runtime error: ";
    text += long_text(number);
    text += " PC=";
    text += hex4(static_cast<std::uint16_t>(address >> 16));
    text += ":";
    text += hex4(static_cast<std::uint16_t>(address & 0xFFFF));
    text.truncate(128);
    fatal_exit(text.view());
}

void command_not_understood() {
    new_line();
    macros.param_3 = prompts.command_word;
    show_expanded("($3$) not understood.  Type ");
    if (users.rec.expert_mode == 'Y') show_expanded("(X) for menu, ");
    show_expanded_line("(?) for help.");
    prompts.pending_command.clear();
}

void command_not_available() {
    macros.param_3 = prompts.command_word;
    log_note("Sorry, ($3$) is not available.", true);
    prompts.pending_command.clear();
}

void count_input_error(int limit) {
    if (limit <= 0) {
        fatal.input_error_count = 0;
        return;
    }
    ++fatal.input_error_count;
    if (fatal.input_error_count >= limit) {
        new_line();
        log_note("Excessive Input Errors!", true);
        call.logoff_pending = true;
    }
}
