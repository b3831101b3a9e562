// The call: the command line, the file names derived from it and the
// environment, and the flags every module reads.
#include "host/call.h"

#include "platform/dos/dos.h"
#include "platform/sstr.h"
#include "support/paths.h"

// One shared state, filled by call_init in a fixed order: a reset, the positional arguments, the
// names joined to system_dir, then those the environment gives. system_dir must be set before the
// first path_join.
call_state call;

namespace {

path_text env_path(const char* name) { return path_text(platform::env(name)); }

}  // namespace

void call_init(int argc, const char* const* argv) {
    // Released before the assignment below overwrites the whole state, so call_init can run again.
    freestr(call.caller_log_name);
    call = call_state{};
    call.runtime_version = "3.40 of 04-01-91";
    call.program_name = "Quenlar";
    call.argument_count = argc > 0 ? argc - 1 : 0;
    // A missing argument reads as empty text, never past argv.
    auto argument = [&](int i) -> std::string_view { return i < argc ? std::string_view(argv[i]) : std::string_view(""); };

    call.config_file_name = argument(1);
    path_text dir = argument(2);
    // "C:\" becomes "C:", but so does any other three-character directory lose its last character.
    if (dir.size() == 3) dir.truncate(2);
    call.system_dir = dir;
    call.argument3 = argument(3);
    call.run_mode = call.argument3.empty() ? '-' : call.argument3.front();
    // "NG" gives run_mode 'N' and no_pause; "N" or "NGX" leaves no_pause false.
    call.no_pause = call.argument3.size() == 2 && call.argument3[1] == 'G';
    call.last_argument_local = argc > 1 && std::string_view(argv[argc - 1]) == "LOCAL";
    savestr(call.caller_log_name, "");

    call.reentry_batch_file = path_join(call.system_dir.view(), "$DOOR.BAT");
    call.door_name_file = path_join(call.system_dir.view(), "$DOOR.NAM");
    call.exchange_file = path_join(call.system_dir.view(), "PCBOARD.SYS");
    call.transfer_log = env_path("DSZLOG");
    // An empty DSZLOG falls back to the system directory's log.
    if (call.transfer_log.empty()) call.transfer_log = path_join(call.system_dir.view(), "$DOOR.LOG");
    call.command_interpreter = env_path("COMSPEC");
    call.extuser_file = env_path("EXTUSER");
    if (call.extuser_file.empty()) call.extuser_file = "EXTUSER";
    call.conference_cache_file = env_path("CONFINFO");
    if (call.conference_cache_file.empty()) call.conference_cache_file = "CONFINFO";
    sstr switches = platform::env("PCB");
    upper_case(switches);
    call.host_switches = switches;
}

