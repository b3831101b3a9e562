// The fatal path. Every fatal condition ends the door the same way: two lines
// in $door.err, the heading on the local screen, the message to the caller
// and the caller log, the port and trace released, a 15-second chance for the
// sysop to read it, and exit code 99.
#include "lifecycle/fatal_path.h"

#include "host/call.h"
#include "io/caller_log.h"
#include "io/console.h"
#include "io/input.h"
#include "io/macros.h"
#include "io/output.h"
#include "io/serial.h"
#include "platform/process.h"
#include "platform/console/terminal.h"
#include "platform/sstr.h"
#include "support/dates.h"
#include "support/files.h"
#include "support/trace.h"

namespace {
// Set while the fatal path runs: a second fault inside it (a failing disk
// while writing $door.err, say) must not start the path again.
bool in_fatal_path = false;

}  // namespace

void fatal_path(std::string_view message) {
    if (in_fatal_path) platform::exit_process(99);
    in_fatal_path = true;
    // Before the caller's line is open (start-up ends before it opens it, or
    // the host names no port) there is no carrier to lose: the way out does
    // not wait to confirm its loss, nor log a "Carrier Lost" for it.
    if (serial.port_number == 0) input.carrier_guard = true;
    try {
        sstr text = message;
        expand_macros(text);
        sstr heading = door_error_heading();

        // A full disk loses the log lines; the rest of the path still runs.
        log_door_error(message);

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
    // The files the door still holds (a fatal error may strike between an
    // open and its close) are closed, as DOS closes them when a process ends.
    dos_close_all();
    in_fatal_path = false;
    platform::exit_process(99);
}

void fifteen_second_pause() {
    console_local_text("(15 second delay) Press (Enter): \x07\x07");
    // Without a sysop terminal nobody can press a key: the host gets its
    // node back at once.
    if (!platform::terminal_attached()) return;
    for (int i = 0; i < 150; ++i) {
        if (local_key_waiting()) return;
        delay_ms(100);
    }
}
