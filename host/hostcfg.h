// PCBOARD.DAT: the host configuration, read once by line number.
#pragma once

#include <cstdint>

#include "platform/sstr.h"
#include "support/text.h"

struct host_config {
    sstr version_line;                // 1
    heap_string sysop_name;           // 2
    bool local_colour = false;        // 5
    heap_string user_index_dir;       // 28
    heap_string users_file;           // 29
    heap_string caller_log;           // 30 (node number appended when networked)
    heap_string conference_file;      // 31
    heap_string file_security_list;   // 33
    heap_string node_status_file;     // 41
    heap_string logoff_display_file;  // 47
    std::uint16_t port_number = 0;    // from line 52's 4th character
    heap_string off_hook_command;     // 56
    bool ignore_cts = false;          // 57
    bool off_hook_after_call = false; // 61
    bool no_input_filter = false;     // 71
    bool end_host_after_caller = false; // 78
    bool subscription_mode = false;   // 81
    bool escape_setting = false;      // 82
    bool name_check = false;          // 84
    std::int16_t keyboard_timeout = 0;// 89
    bool networked = false;           // 90
    heap_string node_number;          // 91
    std::int16_t lock_retry_count = 0;// 92
    std::int16_t chat_request_interval = 0; // 93
    heap_string board_name;           // 94
    bstr<4> archive_extension;        // 96 (".ZIP" until read)
    heap_string sysop_macros[10];     // 97..106
    bstr<40> conference_flags;        // 107
    std::int16_t max_message_lines = 0; // 109 (99 when the file ends before it)
    bstr<10> default_colour_code;     // 110
    bstr<4> default_colour_intensity; // 111
    bool event_scheduled = false;     // 112
    bstr<7> event_time;               // 113
    std::int16_t event_lead_minutes = 0; // 114
    bool event_never_cuts = false;    // 116
    std::int16_t printer_port = 0;    // 119
    std::int16_t edit_any_level = 110;      // 173
    std::int16_t edit_own_level = 110;      // 174
    std::int16_t snoop_level = 110;         // 177
    bool extended_format = false;
    bstr<12> default_colour;          // "0" before reading
};
extern host_config hostcfg;

void hostcfg_init();
// Reads PCBOARD.DAT once. A file that ends before a line the door needs
// (28 to 31, 52, 89, 92, 93) ends the door naming that line; the settings of
// later lines take their defaults when the file has ended before them
// (99 message lines, the default colour 07h, ".ZIP", security levels 110).
void read_host_config();
