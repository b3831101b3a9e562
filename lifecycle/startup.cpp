// Start-up: the command line checked, the host's files read, the line
// opened, the status line drawn and the trace begun.
#include "lifecycle/startup.h"

#include <cstdlib>
#include <string>

#include "host/call.h"
#include "host/exchange.h"
#include "host/hostcfg.h"
#include "host/registration.h"
#include "io/console.h"
#include "io/input.h"
#include "io/prompts.h"
#include "io/serial.h"
#include "platform/dos.h"
#include "platform/process.h"
#include "platform/sstr.h"
#include "supervise/status.h"
#include "supervise/timelimits.h"
#include "support/dates.h"
#include "support/fatal.h"
#include "support/numbers.h"
#include "support/trace.h"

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
    serial_take_host_settings();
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
    trace.trace_file_name = bstr<50>(platform::env("CAPFILE"));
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
