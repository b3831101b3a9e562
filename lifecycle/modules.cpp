// The modules' start: every module's state initialised in the order of the
// main program, and the layers connected.
#include "lifecycle/modules.h"

#include <string>

#include "display/display.h"
#include "host/call.h"
#include "host/commands.h"
#include "host/conference.h"
#include "host/exchange.h"
#include "host/hostcfg.h"
#include "host/registration.h"
#include "io/caller_log.h"
#include "io/command_errors.h"
#include "io/console.h"
#include "io/input.h"
#include "io/macros.h"
#include "io/output.h"
#include "io/prompts.h"
#include "io/serial.h"
#include "lifecycle/fatal_path.h"
#include "lifecycle/startup.h"
#include "msgbase/msgbase.h"
#include "msgentry/entry.h"
#include "msgentry/visual.h"
#include "platform/dos/dos.h"
#include "platform/console/keyboard.h"
#include "platform/sstr.h"
#include "platform/console/terminal.h"
#include "supervise/chat.h"
#include "supervise/status.h"
#include "supervise/sysop_keys.h"
#include "supervise/timelimits.h"
#include "support/files.h"
#include "support/report.h"
#include "support/trace.h"

namespace {

// The caller is on standard I/O when any COM port is mapped to it; the
// sysop terminal then has to be named explicitly.
bool caller_on_stdio() {
    for (int n = 1; n <= 8; ++n) {
        std::string value = platform::env(("DOOR_COM" + std::to_string(n)).c_str());
        if (value.rfind("stdio", 0) == 0) return true;
    }
    return false;
}

}  // namespace

void init_modules(int argc, const char* const* argv) {
    answer_help_or_version(argc, argv);
    // The screen and keyboard, then the local console.
    platform::terminal_attach(caller_on_stdio());
    platform::keyboard_reset();
    console_init();
    report.fatal = fatal_path;
    trace_init();
    files_init();
    // The command line, default file names and empty records.
    exchange_init();
    users_init();
    hostcfg_init();
    conference_init();
    registration_init();
    slots_init();
    macros_init();
    caller_log_init();
    output_init();
    prompts_init();
    commands_init();
    input_init();
    // The checks between keys, registered by the layers above io.
    timelimits_init();
    status_init();
    sysop_keys_init();
    chat_init();
    command_errors_init();
    call_init(argc, argv);
    msgbase_init();
    display_init();
    entry_init();
    visual_init();
    // The core: trace file closed, serial rings emptied.
    trace.trace_file_open = false;
    serial_init();
}

