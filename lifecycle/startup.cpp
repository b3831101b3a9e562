// Start-up, the command line and shutdown: the frame around the main program.
#include <cstdlib>
#include <string>

#include "display/macros.h"
#include "io/console.h"
#include "io/input.h"
#include "io/output.h"
#include "io/prompts.h"
#include "io/serial.h"
#include "lifecycle/call.h"
#include "lifecycle/exchange.h"
#include "lifecycle/hostcfg.h"
#include "lifecycle/logoff.h"
#include "lifecycle/users.h"
#include "msgbase/conference.h"
#include "msgbase/msgbase.h"
#include "msgbase/registration.h"
#include "msgentry/entry.h"
#include "msgentry/visual.h"
#include "platform/dos.h"
#include "platform/keyboard.h"
#include "platform/process.h"
#include "platform/screen.h"
#include "platform/terminal.h"
#include "supervise/chat.h"
#include "supervise/status.h"
#include "supervise/timelimits.h"
#include "support/fatal.h"
#include "support/files.h"
#include "support/trace.h"
#include "support/utilities.h"

call_state call;

static bstr<50> env50(const char* name) { return bstr<50>(platform::env(name)); }

void call_init(int argc, const char* const* argv) {
    freestr(call.caller_log_name);
    call = call_state{};
    call.runtime_version = "3.40 of 04-01-91";
    call.program_name = "Quenlar";
    call.argument_count = argc > 0 ? argc - 1 : 0;
    auto argument = [&](int i) -> std::string_view { return i < argc ? std::string_view(argv[i]) : std::string_view(""); };

    call.config_file_name = argument(1);
    bstr<50> dir = argument(2);
    if (dir.size() == 3) dir.truncate(2);
    call.system_dir = dir;
    call.argument3 = argument(3);
    call.run_mode = call.argument3.empty() ? '-' : call.argument3.front();
    call.no_pause = call.argument3.size() == 2 && call.argument3[1] == 'G';
    call.last_argument_local = argc > 1 && std::string_view(argv[argc - 1]) == "LOCAL";
    savestr(call.caller_log_name, "");

    call.reentry_batch_file = path_join(call.system_dir.view(), "$DOOR.BAT");
    call.door_name_file = path_join(call.system_dir.view(), "$DOOR.NAM");
    call.exchange_file = path_join(call.system_dir.view(), "PCBOARD.SYS");
    call.transfer_log = env50("DSZLOG");
    if (call.transfer_log.empty()) call.transfer_log = path_join(call.system_dir.view(), "$DOOR.LOG");
    call.command_interpreter = env50("COMSPEC");
    call.extuser_file = env50("EXTUSER");
    if (call.extuser_file.empty()) call.extuser_file = "EXTUSER";
    call.conference_cache_file = env50("CONFINFO");
    if (call.conference_cache_file.empty()) call.conference_cache_file = "CONFINFO";
    sstr switches = platform::env("PCB");
    upper_case(switches);
    call.host_switches = switches;
}

// The caller is on standard I/O when any COM port is mapped to it; the
// sysop terminal then has to be named explicitly.
static bool caller_on_stdio() {
    for (int n = 1; n <= 8; ++n) {
        std::string value = platform::env(("DOOR_COM" + std::to_string(n)).c_str());
        if (value.rfind("stdio", 0) == 0) return true;
    }
    return false;
}

void init_modules(int argc, const char* const* argv) {
    // The screen and keyboard, then the local console.
    platform::terminal_attach(caller_on_stdio());
    platform::keyboard_reset();
    console_init();
    trace_init();
    files_init();
    utilities_init();
    // The command line, default file names and empty records.
    exchange_init();
    users_init();
    hostcfg_init();
    conference_init();
    registration_init();
    macros_init();
    output_init();
    prompts_init();
    input_init();
    timelimits_init();
    status_init();
    chat_init();
    fatal = fatal_state{};
    call_init(argc, argv);
    msgbase_init();
    entry_init();
    visual_init();
    // The core: trace file closed, serial rings emptied.
    trace.trace_file_open = false;
    serial_init();
}

static void runtime_fault(int number, std::uint32_t address) { runtime_error_handler(number, address); }

static void capture_home_directory() { call.home_directory = bstr<50>(platform::current_directory()); }

// The driver line of the door configuration file chooses the serial driver.
static void read_driver_line() {
    capture_home_directory();
    serial.bios_driver = true;
    if (call.config_file_name == "NONE") return;
    text_stream f;
    assign_text_file(f, call.config_file_name.c_str());
    if (text_reset(f) != 0) open_failure(10000);
    sstr line;
    text_read_line(f, line, 255);
    text_close(f);
    upper_case(line);
    call.door_config_line1 = line;
    if (!call.local_flag && (line.front() == 'I' || line.front() == 'H')) serial.bios_driver = false;
}

static void local_defaults() {
    call.run_mode = 'K';
    capture_home_directory();
    call.connect_speed_text = "Local";
    users.full_name = "SYSOP";
    call.first_name_text = "SYSOP";
    exchange_record& x = exchange.rec;
    x.logon_time_text.set(time_hhmm().view());
    x.caller_alarm_on.set("-1");
    x.user_record_number.set(1);
    x.time_credit.set(0);
    x.logon_minute.set(static_cast<std::uint16_t>(minutes_since_midnight()));
    x.time_allowed.set(120);
    x.time_adjust.set(0);
    x.prior_time_adjust.set(0);
    x.conference_number = 0;
    x.graphics_mode = 'N';
    call.graphics_on = false;
    read_host_config();
    load_caller_user();
    if (hostcfg.local_colour) {
        call.graphics_on = true;
        x.graphics_mode = 'Y';
    }
}

void door_startup() {
    call.program_name = "Morvath";
    platform::install_signal_handlers(runtime_fault);

    if (call.argument_count < 2) {
        console_local_text("\r\n");
        console_local_text("Usage:   PROGRAM CONFIG_FILE SYSTEM_DIR [LOCAL]\r\n");
        console_local_text("Example: morvath morvath.cnf c:\\pcb2 LOCAL\r\n");
        fatal_error(" Invalid command parameters");
    }
    call.local_mode = call.last_argument_local;
    if (!call.local_mode) {
        read_exchange_record();
        read_host_config();
        read_driver_line();
        load_caller_user();
    } else {
        local_defaults();
    }
    load_caller_registration();

    console_set_attr(0x0F);
    serial.port_number = call.local_flag ? 0 : hostcfg.port_number;
    com_open();
    check_carrier();
    status_line_init();

    call.file_number_text = word_text(users.rec.file_number);
    call.scratch_file = call.file_number_text;
    call.scratch_file += hostcfg.archive_extension;
    call.mail_file = call.scratch_file;
    call.resume_file = "\\$DOOR.RES";
    call.message_text_file = "\\";
    call.message_text_file += call.file_number_text;
    call.message_text_file += ".TXT";
    trace.trace_file_name = env50("CAPFILE");
    if (trace.trace_file_name.empty()) {
        trace.trace_file_name = "DEBUG";
        if (hostcfg.networked && hostcfg.node_number.present()) trace.trace_file_name += hostcfg.node_number.view();
        trace.trace_file_name += ".OUT";
    }
    if (trace.trace_on) {
        trace.trace_file_open = trace.trace_on;
        open_trace_file();
    }

    prompts.pending_command.clear();
    prompts.flag_option = false;

    if (trace.trace_file_open) {
        sstr heading = date_mmddyy();
        heading += " ";
        heading += time_hhmm();
        heading += " (";
        heading += call.connect_speed_text;
        heading += ") ";
        heading += users.full_name;
        trace_line(heading.view());
    }
    check_event(EVENT_LIMIT);
}

void door_shutdown() {
    if (!call.local_mode && call.logoff_pending) {
        logoff_processing();
        hang_up();
        if (call.event_ran || hostcfg.off_hook_after_call) go_off_hook();
    }
    // The registration table gives conferences 0 to 39 back to the user
    // record, so it is saved first.
    save_caller_registration();
    save_caller_user();
    if (call.local_mode) {
        status_line_remove();
    } else if (call.logoff_pending) {
        blank_exchange_caller();
    } else {
        write_exchange_record();
    }
    com_close();
    close_trace_file();
    platform::exit_process(0);
}
