// PCBOARD.DAT: the host's main configuration, one setting per line, read
// once at start-up. A setting is known only by its line number, so the reader
// walks the file line by line and takes each line with its own typed reader.
#include "host/hostcfg.h"

#include "host/call.h"
#include "host/conference.h"
#include "platform/sstr.h"
#include "support/fatal.h"
#include "support/paths.h"
#include "support/readbas.h"
#include "support/report.h"
#include "support/slots.h"

host_config hostcfg;

namespace {

heap_string* stored_texts[] = {
    &hostcfg.sysop_name, &hostcfg.user_index_dir, &hostcfg.users_file, &hostcfg.caller_log,
    &hostcfg.conference_file, &hostcfg.file_security_list, &hostcfg.node_status_file,
    &hostcfg.logoff_display_file, &hostcfg.off_hook_command, &hostcfg.node_number, &hostcfg.board_name,
};

// Lines the door reads only to keep its place in the file.
void unused_stored_text() {
    heap_string h;
    get_stored_text(h);
    freestr(h);
}
void unused_booleans(int n) {
    for (int i = 0; i < n; ++i) get_boolean();
}
void unused_integers(int n) {
    for (int i = 0; i < n; ++i) get_integer();
}

// The lines the door cannot do without. A file that ends before one of them
// is refused at start-up, naming the line, rather than read as the end-of-file
// marker: that would give no USERS file, no port, no keyboard time-out, a
// lock wait that takes the lock another node holds, or a chat check on every
// key. The lines after the last of them have defaults a short file leaves.
void require_line(int n, const char* setting) {
    if (!readbas_eof()) return;
    slots.param_3 = readbas.file_name;
    slots.param_5w = static_cast<std::uint16_t>(n);
    sstr message = "$3$ ends before line $5W$ (";
    message += setting;
    message += "), which the door needs";
    fatal_error(message.view());
}

// Readers for the lines after the last needed one: past the end of the file
// each gives its default, never the end-of-file marker.
sstr text_or(int n, std::string_view fallback) {
    if (readbas_eof()) {
        skip_line();
        return sstr(fallback);
    }
    return get_text(n);
}
sstr trimmed_text_or(int n, std::string_view fallback) {
    if (readbas_eof()) {
        skip_line();
        return sstr(fallback);
    }
    return get_trimmed_text(n);
}
std::int16_t integer_or(std::int16_t fallback) {
    if (readbas_eof()) {
        skip_line();
        return fallback;
    }
    return get_integer();
}
void stored_text_or_none(heap_string& h) {
    if (readbas_eof()) {
        skip_line();
        freestr(h);
        savestr(h, "");
        return;
    }
    get_stored_text(h);
}

// The defaults of a file that ends early: 99 lines to a message, the default
// colour grey on black (07h: intensity 0, code 37).
constexpr std::int16_t default_max_lines = 99;
constexpr const char* default_colour_code_text = "37";
constexpr const char* default_intensity_text = "0";

// The 4th character of the port line: "COM2" is port 2, "NONE" no port.
// Anything that is not a digit (a short line, the end-of-file marker) means
// no port as well, rather than a port number made of a stray byte.
std::uint16_t port_from_line(const sstr& line) {
    char c = line[3];
    if (c >= '0' && c <= '9') return static_cast<std::uint16_t>(c - '0');
    return 0;
}

void check_version_line(const sstr& line) {
    if (line.size() < 22 || line[20] != '1' || line[21] != '4')
        report_local_text("Warning: not tested with this version of PCBoard!\r\n");
    hostcfg.extended_format = line.size() >= 24 && line.byte(23) >= '5';
}

// The local screen starts in the host's default colour, and $DEFAULT$ gives
// the caller the same colour.
void set_default_colour() {
    bstr<12> colour = hostcfg.default_colour_intensity == "1" ? bstr<12>("0;1") : bstr<12>(hostcfg.default_colour_intensity);
    colour += ";";
    colour += hostcfg.default_colour_code;
    hostcfg.default_colour = colour;
    sstr sequence = "\x1B[";
    sequence += colour;
    sequence += "m";
    report_local_text(sequence.view());
}

// The security levels of the extended lines guard what a caller may do to
// stored messages. A file that ends before them keeps the defaults rather
// than reading level 0, which would give those rights to every caller.
std::int16_t security_level_line() { return integer_or(110); }

void read_extended_lines() {
    skip_lines(21);                                  // 151..171
    get_integer();                                   // 172
    hostcfg.edit_any_level = security_level_line();  // 173
    hostcfg.edit_own_level = security_level_line();  // 174
    skip_lines(2);                                   // 175, 176
    hostcfg.snoop_level = security_level_line();     // 177
    skip_lines(2);                                   // 178, 179
    unused_stored_text();                            // 180
}

}  // namespace

void hostcfg_init() {
    for (heap_string* h : stored_texts) freestr(*h);
    for (heap_string& h : hostcfg.sysop_macros) freestr(h);
    hostcfg = host_config{};
    hostcfg.archive_extension = ".ZIP";
    hostcfg.default_colour = "0";
}

void read_host_config() {
    path_text name = path_join(call.system_dir.view(), "PCBOARD.DAT");
    openfile(name.c_str());
    if (!readbas.opened) open_failure(108);

    readbas.scratch_line = get_trimmed_text(256);  // 1
    hostcfg.version_line = readbas.scratch_line;
    check_version_line(readbas.scratch_line);

    get_stored_text(hostcfg.sysop_name);       // 2
    skip_line();                               // 3
    get_boolean();                             // 4
    hostcfg.local_colour = get_boolean();      // 5
    unused_integers(3);                        // 6..8
    skip_lines(16);                            // 9..24
    for (int i = 0; i < 3; ++i) unused_stored_text();  // 25..27
    require_line(28, "the user index directory");
    get_stored_text(hostcfg.user_index_dir);   // 28
    require_line(29, "the USERS file");
    get_stored_text(hostcfg.users_file);       // 29
    require_line(30, "the caller log");
    get_stored_text(hostcfg.caller_log);       // 30
    require_line(31, "the conference file");
    get_stored_text(hostcfg.conference_file);  // 31
    unused_stored_text();                      // 32
    get_stored_text(hostcfg.file_security_list);  // 33
    for (int i = 0; i < 7; ++i) unused_stored_text();  // 34..40
    get_stored_text(hostcfg.node_status_file); // 41
    unused_stored_text();                      // 42
    skip_lines(3);                             // 43..45
    unused_stored_text();                      // 46
    get_stored_text(hostcfg.logoff_display_file);  // 47
    skip_line();                               // 48
    unused_stored_text();                      // 49
    skip_lines(2);                             // 50, 51
    require_line(52, "the COM port");
    skip_line();                               // 52
    hostcfg.port_number = port_from_line(readbas.scratch_line);
    get_integer();                             // 53
    get_boolean();                             // 54
    unused_stored_text();                      // 55
    get_stored_text(hostcfg.off_hook_command); // 56
    hostcfg.ignore_cts = get_boolean();        // 57
    get_boolean();                             // 58
    skip_line();                               // 59
    get_boolean();                             // 60
    hostcfg.off_hook_after_call = get_boolean();  // 61
    skip_lines(3);                             // 62..64
    get_boolean();                             // 65
    get_trimmed_text(6);                       // 66
    get_trimmed_text(6);                       // 67
    unused_booleans(2);                        // 68, 69
    skip_line();                               // 70
    hostcfg.no_input_filter = get_boolean();   // 71
    get_boolean();                             // 72
    skip_line();                               // 73
    unused_booleans(4);                        // 74..77
    hostcfg.end_host_after_caller = get_boolean();  // 78
    skip_lines(2);                             // 79, 80
    hostcfg.subscription_mode = get_boolean(); // 81
    hostcfg.escape_setting = get_boolean();    // 82
    skip_line();                               // 83
    hostcfg.name_check = get_boolean();        // 84
    skip_line();                               // 85
    unused_booleans(2);                        // 86, 87
    skip_line();                               // 88
    require_line(89, "the keyboard time-out");
    hostcfg.keyboard_timeout = get_integer();  // 89
    hostcfg.networked = get_boolean();         // 90
    get_stored_text(hostcfg.node_number);      // 91
    require_line(92, "the message base lock retries");
    hostcfg.lock_retry_count = get_integer();  // 92
    require_line(93, "the chat request interval");
    hostcfg.chat_request_interval = get_integer();  // 93
    // From here on a file that has ended leaves each setting its default.
    stored_text_or_none(hostcfg.board_name);   // 94
    skip_line();                               // 95
    hostcfg.archive_extension = text_or(5, hostcfg.archive_extension.view());  // 96
    for (heap_string& h : hostcfg.sysop_macros) stored_text_or_none(h);  // 97..106
    hostcfg.conference_flags = text_or(41, "");  // 107
    get_integer();                             // 108
    conference.highest_conference = 0;
    hostcfg.max_message_lines = integer_or(default_max_lines);  // 109
    hostcfg.default_colour_code = text_or(11, default_colour_code_text);    // 110
    hostcfg.default_colour_intensity = text_or(5, default_intensity_text);  // 111
    set_default_colour();
    hostcfg.event_scheduled = get_boolean();   // 112
    hostcfg.event_time = trimmed_text_or(8, "");  // 113
    hostcfg.event_lead_minutes = get_integer();  // 114
    get_boolean();                             // 115
    hostcfg.event_never_cuts = get_boolean();  // 116
    skip_line();                               // 117
    get_boolean();                             // 118
    hostcfg.printer_port = get_integer();      // 119
    get_integer();                             // 120
    skip_lines(28);                            // 121..148
    unused_integers(2);                        // 149, 150

    if (hostcfg.extended_format) {
        read_extended_lines();
    } else {
        hostcfg.edit_any_level = 110;
        hostcfg.edit_own_level = 110;
        hostcfg.snoop_level = 110;
    }
    readbas_close();

    // A networked node keeps a caller log of its own.
    if (hostcfg.networked) appendstr(hostcfg.caller_log, hostcfg.node_number.view());
    freestr(call.caller_log_name);
    savestr(call.caller_log_name, hostcfg.caller_log.view());
}
