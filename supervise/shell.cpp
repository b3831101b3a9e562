// DOS shell, lock-out and disconnect: the sysop's heavier interventions.
#include "supervise/shell.h"

#include "display/display.h"
#include "io/console.h"
#include "io/input.h"
#include "io/output.h"
#include "io/serial.h"
#include "lifecycle/call.h"
#include "lifecycle/logging.h"
#include "lifecycle/users.h"
#include "platform/dos.h"
#include "platform/process.h"

void dos_shell() {
    console_full_window();
    console_clear_window();
    new_line();
    new_line();
    log_note("Sysop exited to DOS at @SYSTIME@", true);
    com_drain();
    sstr note = "\r\nType EXIT to return to ";
    note += call.program_name;
    note += "\r\n";
    console_local_text(note.view());

    // The command interpreter: COMSPEC when it names a program here, else the
    // login shell, else /bin/sh.
    std::string program = call.command_interpreter.str();
    platform::find_result found{};
    if (program.empty() || !platform::find_first(program, found) || found.directory) {
        program = platform::env("SHELL");
        if (program.empty()) program = "/bin/sh";
    } else {
        std::string host;
        std::uint16_t err = 0;
        if (platform::resolve_name(program, host, err)) program = host;
    }
    platform::run_program(program);

    std::uint16_t err = 0;
    if (!platform::change_directory(call.home_directory.str(), err))
        platform::raise_runtime_error(err ? int(err) : int(platform::RTE_PATH_NOT_FOUND));

    console_clear_window();
    output.line_count = 1;
    new_line();
    new_line();
    log_note("Sysop back from DOS at @SYSTIME@", true);
    new_line();
    request_redisplay();
}

void lock_out() {
    if (call.local_flag) return;
    users.rec.security_level = 0;
    log_note("Automatic Lock-Out completed!", true);
    call.logoff_pending = true;
}

void disconnect() {
    log_note("Automatic Disconnect Completed!", false);
    show_display_file("QNLDUMP");
    call.logoff_pending = true;
}
