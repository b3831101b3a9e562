// The call: command line, derived file names and the flags every module reads.
#pragma once

#include <cstdint>

#include "platform/sstr.h"
#include "support/text.h"

struct call_state {
    path_text config_file_name;     // argument 1
    path_text system_dir;           // argument 2 (3 characters lose the last)
    sstr argument3;
    int argument_count = 0;
    char run_mode = '-';
    bool no_pause = false;
    bool local_mode = false;
    bool last_argument_local = false;  // the last argument is exactly "LOCAL"
    bool local_flag = true;        // the caller is local (connect speed "L...")
    bool logoff_pending = false;
    bool graphics_on = false;
    bool logoff_done = false;      // the logoff processing has finished (carrier watch)
    bool chat_active = false;      // the sysop is chatting: the caller is neither idle nor out of time
    bool event_ran = false;
    path_text reentry_batch_file;   // $DOOR.BAT
    path_text door_name_file;       // $DOOR.NAM
    path_text exchange_file;        // PCBOARD.SYS
    path_text transfer_log;         // DSZLOG or $DOOR.LOG
    path_text command_interpreter;  // COMSPEC
    path_text extuser_file;         // EXTUSER
    path_text conference_cache_file;// CONFINFO
    bstr<128> host_switches;       // PCB, upper case
    bstr<37> runtime_version;      // "3.40 of 04-01-91"
    bstr<20> program_name;         // "Quenlar", "Morvath", then the main program's
    heap_string caller_log_name;
    path_text home_directory;
    path_text resume_file;
    sstr file_number_text;
    path_text scratch_file;
    path_text mail_file;
    path_text message_text_file;
    bstr<8> connect_speed_text;
    bstr<20> first_name_text;
    bstr<4> language_extension;
    bstr<20> door_config_line1;    // the driver line, as read at start-up (upper case)
};
extern call_state call;

// Module initialisation of the command line and default names.
void call_init(int argc, const char* const* argv);
