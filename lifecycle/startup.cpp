// Start-up: the command line checked, the host's files read, the line
// opened, the status line drawn and the trace begun.
#include "lifecycle/startup.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/call.h"
#include "host/exchange.h"
#include "host/hostcfg.h"
#include "host/registration.h"
#include "io/caller_log.h"
#include "io/caller_terminal.h"
#include "io/console.h"
#include "io/input.h"
#include "io/prompts.h"
#include "io/serial.h"
#include "platform/console/attach.h"
#include "platform/dos/dos.h"
#include "platform/process.h"
#include "platform/sstr.h"
#include "platform/console/terminal.h"
#include "supervise/status.h"
#include "supervise/timelimits.h"
#include "support/dates.h"
#include "support/fatal.h"
#include "support/numbers.h"
#include "support/text.h"
#include "support/trace.h"

// ---------------------------------------------------------------- --help

static const char usage_text[] =
    "Usage: zandrel DOOR.CFG SYSTEM_DIR [RUN_MODE] [LOCAL]\n"
    "       zandrel --attach PATH [--take-over]\n"
    "       zandrel --help | --version\n";

// Printed after usage_text by answer_help_or_version, so it does not repeat the command forms
// itself. It describes behaviour that lives in other places, such as the driver letters tested in
// read_driver_line and the default trace and socket names, and has to be changed together with
// them.
static const char help_text[] =
    "The Zandrel Message Door: a PCBoard door that shows a display file, takes a\n"
    "comment to the sysop into the host's message base, and hands the caller back.\n"
    "\n"
    "  DOOR.CFG     the door's configuration: the driver (I or H: the direct UART\n"
    "               driver, else the BIOS driver), the display file, the options\n"
    "               (M: a comment to the sysop, G: log the caller off afterwards)\n"
    "  SYSTEM_DIR   the node's PCBoard directory with PCBOARD.SYS and PCBOARD.DAT;\n"
    "               a DOS name such as C:\\PCB is found through DOOR_DRIVE_C\n"
    "  RUN_MODE     a third word that is not LOCAL: its first letter is the run\n"
    "               mode (G: the logoff is logged as automatic); a second letter G\n"
    "               shows long displays without page pauses\n"
    "  LOCAL        as the last word: a local call for the sysop (user record 1,\n"
    "               no PCBOARD.SYS, no line)\n"
    "  --attach PATH  attaches this terminal as the sysop console of a running\n"
    "               door started with DOOR_CONSOLE=attach; Ctrl-] detaches and the\n"
    "               door goes on; --take-over takes the console from a sysop\n"
    "               attached already\n"
    "\n"
    "The door runs in the directory that holds its display and help files and\n"
    "EXTUSER (the system directory of a system made by pcbgen).\n"
    "\n"
    "Environment:\n"
    "  DOOR_COMn      COM n, the port PCBOARD.DAT line 52 names: a tty path, stdio,\n"
    "                 or fd:N (/dev/ttyS<n-1>), and line options after commas, in any\n"
    "                 order: ,telnet a telnet line; ,cp437 the caller's terminal is\n"
    "                 CP437 (the default: BBS terminals, SyncTERM); ,utf8 it is UTF-8\n"
    "                 (xterm.js in a web page, most SSH clients); ,auto ask the\n"
    "                 terminal at the start of the call (CP437 when it does not say)\n"
    "  DOOR_DRIVE_X   the directory that DOS drive X: stands for\n"
    "  DOOR_CONSOLE   the sysop terminal: a tty path, or none (this terminal, unless\n"
    "                 the caller is on stdio); attach, or attach:PATH: headless, with\n"
    "                 a console a sysop attaches to (PATH by default\n"
    "                 $XDG_RUNTIME_DIR/zandrel-nodeN.sock, else zandrel-nodeN.sock in\n"
    "                 SYSTEM_DIR; N the node of PCBOARD.DAT line 91)\n"
    "  DOOR_ATTACH_GROUP  yes: the attach socket is 0660 with its directory's group,\n"
    "                 whose members may attach (else 0600: the door's user and root)\n"
    "  DOOR_ROWS      rows of the local screen (the terminal's, else 25)\n"
    "  DOOR_DOS_MEMORY  the memory budget in bytes (655360)\n"
    "  DOOR_LPTn      the file or device printer n appends to\n"
    "  EXTUSER, CONFINFO, DSZLOG, COMSPEC, CAPFILE, QNLDEBUG, PCB, RETRY_COUNT:\n"
    "                 as on the host; see zandrel(1)\n"
    "\n"
    "Exit status: 0 the caller goes back to the host (also after a lost carrier or\n"
    "a used-up time), 99 a fatal error, logged in $door.err in the current\n"
    "directory. See zandrel(1).\n";

// --help and --version answer on standard output before the door takes the
// terminal or reads any file, and end the program with exit code 0.
void answer_help_or_version(int argc, const char* const* argv) {
    // Without an argument nothing is answered here; door_startup later reports the missing
    // parameters.
    if (argc < 2) return;
    // Only the first argument is looked at, so --help after a configuration file name is not
    // answered.
    std::string_view a = argv[1];
    if (a == "--help" || a == "-h") {
        std::fputs(usage_text, stdout);
        std::fputs("\n", stdout);
        std::fputs(help_text, stdout);
    } else if (a == "--version") {
        std::fputs("zandrel (The Zandrel Message Door) " ZANDREL_VERSION "\n", stdout);
    } else {
        // Any other first word goes back to the caller, and the normal start-up continues with the
        // arguments untouched.
        return;
    }
    // The text may still sit in the stdio buffer, for example when the output is a pipe, so it is
    // pushed out before the process ends.
    std::fflush(stdout);
    platform::exit_process(0);
}

// An option the door does not know is a wrong command line, as too few
// arguments are.
static bool unknown_option() {
    // Tests the word taken as the configuration file name. A name shorter than two characters
    // gives a shorter piece and does not match, so only names that begin with two dashes are
    // refused.
    return call.config_file_name.view().substr(0, 2) == "--";
}

// Gives runtime_error_handler the signature that install_signal_handlers takes for its callback.
static void runtime_fault(int number, std::uint32_t address) { runtime_error_handler(number, address); }

// Records the directory the process is in at this moment. Each of the two ways through
// door_startup calls it once, from read_driver_line or from local_defaults.
static void capture_home_directory() { call.home_directory = path_text(platform::current_directory()); }

// The driver line of the door configuration file chooses the serial driver.
static void read_driver_line() {
    // Comes before the early return below, so that the home directory is also set when no
    // configuration file is used.
    capture_home_directory();
    serial.bios_driver = true;
    // The word NONE stands for no configuration file: nothing is opened, door_config_line1 is left
    // alone and the BIOS driver stays chosen.
    if (call.config_file_name == "NONE") return;
    text_stream f;
    assign_text_file(f, call.config_file_name.c_str());
    // Any name other than NONE must open; a file that does not is reported through open_failure
    // with its own number, 10000.
    if (text_reset(f) != 0) open_failure(10000);
    sstr line;
    text_read_line(f, line, 255);
    text_close(f);
    // Done before the line is stored and tested, so a driver letter in lower case counts too: "i"
    // selects the same driver as "I".
    upper_case(line);
    call.door_config_line1 = line;
    if (!call.local_flag && (line.front() == 'I' || line.front() == 'H')) serial.bios_driver = false;
}

// Stands in for read_exchange_record and read_driver_line in a local call: it fills the fields of
// the exchange record by hand, then reads the host configuration and the user record as the other
// branch does.
static void local_defaults() {
    call.run_mode = 'K';
    capture_home_directory();
    call.connect_speed_text = "Local";
    users.full_name = "SYSOP";
    call.first_name_text = "SYSOP";
    exchange_record& x = exchange.rec;
    x.logon_time_text.set(time_hhmm().view());
    x.caller_alarm_on.set("-1");
    // Set before load_caller_user below, so that the record number is in place when the user is
    // loaded. Record 1 is the sysop's.
    x.user_record_number.set(1);
    x.time_credit.set(0);
    // A day has 1440 minutes, so the value is at most 1439 and fits the 16-bit field. 23:59 gives
    // 23 * 60 + 59 = 1439.
    x.logon_minute.set(static_cast<std::uint16_t>(minutes_since_midnight()));
    // A local call gets a fixed 120 minutes, with the credit and both adjustments at zero.
    x.time_allowed.set(120);
    x.time_adjust.set(0);
    x.prior_time_adjust.set(0);
    x.conference_number = 0;
    x.graphics_mode = 'N';
    // Graphics start switched off, in step with the 'N' above. The two are changed together again
    // below, once the host configuration is known.
    call.graphics_on = false;
    // Has to run before the local_colour test below, which reads what this call brings in.
    read_host_config();
    load_caller_user();
    if (hostcfg.local_colour) {
        call.graphics_on = true;
        x.graphics_mode = 'Y';
    }
}

// With DOOR_CONSOLE=attach the sysop's client may attach from here on; the
// socket's default name carries the node of PCBOARD.DAT.
static void listen_for_sysop() {
    std::string path;
    // Leaves path empty when attaching was asked for without naming a socket; the default name is
    // then built below.
    if (!platform::console_attach_requested(path)) return;
    if (path.empty()) {
        std::string dir;
        std::uint16_t err = 0;
        // When the system directory cannot be resolved, the socket goes into the current directory
        // instead of the start-up failing.
        if (!platform::resolve_name(call.system_dir.str(), dir, err)) dir = ".";
        // The configured node is trimmed before it becomes part of a file name; without a
        // configured node the default path is built from an empty one.
        sstr node = hostcfg.node_number.present() ? trimmed_right(hostcfg.node_number.view()) : sstr();
        path = platform::console_attach_default_path(dir, node.view());
    }
    std::string error;
    sstr note = "Sysop console: ";
    // A console that cannot listen does not stop the door. The log line then reads "Sysop console:
    // none (...)" with the error text in the brackets, instead of the path.
    if (platform::console_listen(path, error)) {
        note += path;
    } else {
        note += "none (";
        note += error;
        note += ")";
    }
    log_note(note.view(), false);
}

// Runs once the modules are initialised, and its order matters: the host's files come first, then
// the sysop's console, then the line, and last the names and the trace that draw on the records
// read.
void door_startup() {
    call.program_name = "Morvath";
    // Installed before anything is read or opened, so that a fault in the rest of the start-up
    // already reaches runtime_error_handler.
    platform::install_signal_handlers(runtime_fault);

    if (call.argument_count < 2 || unknown_option()) {
        console_local_text("\r\n");
        console_local_text("Usage:   PROGRAM CONFIG_FILE SYSTEM_DIR [LOCAL]\r\n");
        console_local_text("Example: morvath morvath.cnf c:\\pcb2 LOCAL\r\n");
        // Without a sysop terminal the local screen shows nobody: whoever
        // started the door reads the usage on standard error.
        if (!platform::terminal_attached()) std::fprintf(stderr, "%s(zandrel --help tells more)\n", usage_text);
        fatal_error(" Invalid command parameters");
    }
    // Decided by the last argument alone. From here on it selects where the caller's data comes
    // from, and door_shutdown uses it again to decide what is written back.
    call.local_mode = call.last_argument_local;
    if (!call.local_mode) {
        read_exchange_record();
        read_host_config();
        read_driver_line();
        load_caller_user();
    } else {
        local_defaults();
    }
    // Both branches have loaded the user record by now. door_shutdown keeps the matching rule and
    // saves the registration table before the user record.
    load_caller_registration();
    // Needs the host configuration from either branch, because the default socket name contains
    // its node number.
    listen_for_sysop();

    console_set_attr(0x0F);
    serial_take_host_settings();
    // Port 0 is used for a local call, otherwise the port of the host configuration. It must be
    // set before com_open below.
    serial.port_number = call.local_flag ? 0 : hostcfg.port_number;
    com_open();
    check_carrier();
    caller_terminal_start();
    status_line_init();

    // The caller's file number is the stem of the names below. With file number 123 and an archive
    // extension of ".ABC", the scratch and mail files are both "123.ABC" and the message text file
    // is "\123.TXT".
    call.file_number_text = word_text(users.rec.file_number);
    call.scratch_file = call.file_number_text;
    call.scratch_file += hostcfg.archive_extension;
    call.mail_file = call.scratch_file;
    call.resume_file = "\\$DOOR.RES";
    call.message_text_file = "\\";
    call.message_text_file += call.file_number_text;
    call.message_text_file += ".TXT";
    // CAPFILE names the trace file outright. Without it the name is DEBUG.OUT, or on a networked
    // host with node 3, DEBUG3.OUT, which keeps the nodes' traces apart.
    trace.trace_file_name = path_text(platform::env("CAPFILE"));
    if (trace.trace_file_name.empty()) {
        trace.trace_file_name = "DEBUG";
        if (hostcfg.networked && hostcfg.node_number.present()) trace.trace_file_name += hostcfg.node_number.view();
        trace.trace_file_name += ".OUT";
    }
    if (trace.trace_on) {
        // The flag is raised before the file is opened, and the heading further down is written
        // only if it is still set by then.
        trace.trace_file_open = trace.trace_on;
        open_trace_file();
    }

    // mail_loop takes its commands from this line and ends when it is empty, so the session starts
    // with no words in it.
    prompts.pending_command.clear();
    prompts.flag_option = false;

    // The heading marks where a session begins in the trace: date, time, connect speed in brackets
    // and the caller's name. In a local call the brackets hold "Local".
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
