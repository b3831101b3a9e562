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
std::int16_t security_level_line() {
    if (readbas_eof()) {
        skip_line();
        return 110;
    }
    return get_integer();
}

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
    bstr<50> name = path_join(call.system_dir.view(), "PCBOARD.DAT");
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
    get_stored_text(hostcfg.user_index_dir);   // 28
    get_stored_text(hostcfg.users_file);       // 29
    get_stored_text(hostcfg.caller_log);       // 30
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
    hostcfg.keyboard_timeout = get_integer();  // 89
    hostcfg.networked = get_boolean();         // 90
    get_stored_text(hostcfg.node_number);      // 91
    hostcfg.lock_retry_count = get_integer();  // 92
    hostcfg.chat_request_interval = get_integer();  // 93
    get_stored_text(hostcfg.board_name);       // 94
    skip_line();                               // 95
    hostcfg.archive_extension = get_text(5);   // 96
    for (heap_string& h : hostcfg.sysop_macros) get_stored_text(h);  // 97..106
    hostcfg.conference_flags = get_text(41);   // 107
    get_integer();                             // 108
    conference.highest_conference = 0;
    hostcfg.max_message_lines = get_integer(); // 109
    hostcfg.default_colour_code = get_text(11);       // 110
    hostcfg.default_colour_intensity = get_text(5);   // 111
    set_default_colour();
    hostcfg.event_scheduled = get_boolean();   // 112
    hostcfg.event_time = get_trimmed_text(8);  // 113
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
