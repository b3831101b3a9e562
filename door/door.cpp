/*
 * Runs the door from start to exit code. run_door initialises the modules and calls door_main,
 * which shows the banner, reads the configuration into the shared door record and lets its option
 * line choose what runs. A process_exit ends in run_door's outer handler and gives the exit code,
 * while faults go through runtime_error_handler first.
 */
#include "door/door.h"

#include <exception>
#include <new>

#include "display/display.h"
#include "host/call.h"
#include "host/conference.h"
#include "host/users.h"
#include "io/output.h"
#include "io/prompts.h"
#include "lifecycle/modules.h"
#include "lifecycle/shutdown.h"
#include "lifecycle/startup.h"
#include "mail/dispatcher.h"
#include "platform/process.h"
#include "platform/sstr.h"
#include "support/fatal.h"
#include "support/files.h"

door_config door;

// The banner: the title, then the release mark with CP437 236 (infinity) and
// 249 (small centred dot), the colours changing inside words.
static const char banner_title[] = "@X01The Z@X09andre@X0Fl Messag@X09e D@X01oor v1.0";
// The character after a \x escape must not be a hex digit, or it would join the escape.
static const char banner_release[] =
    " @X0E\xEC @X05(@X0D5@X05\xF9@X0D5@X05\xF9@X0D92@X05) @X0E\xEC";

void read_door_config() {
    text_stream f;
    assign_text_file(f, call.config_file_name.c_str());
    // A result of 65535 means the real code is taken from files.last_dos_error.
    std::uint16_t result = text_reset(f);
    // A configuration file that cannot be opened is a run-time error whose
    // number is the DOS error code.
    if (result != 0) platform::raise_runtime_error(result == 65535 ? files.last_dos_error : result);
    sstr line;
    text_read_line(f, line, 64);
    door.driver_line = line;
    line.clear();
    text_read_line(f, line, 64);
    door.display_file_name = line;
    line.clear();
    text_read_line(f, line, 255);
    door.door_options = line;
    text_close(f);
}

void door_main() {
    door_startup();
    call.program_name = "ZandrelMesg";

    new_line();
    show_expanded(banner_title);
    show_expanded(banner_release);
    new_line();

    read_door_config();
    show_display_file(door.display_file_name.view());

    // The M is removed after the test, so "MG" runs the mail commands and then still matches "G"
    // below.
    if (door.door_options.front() == 'M') {
        door.door_options.erase(0, 1);
        build_conference_cache();
        read_conference_record(0);
        users.current_conference = 0;
        prompts.pending_command = "C";
        run_mail_commands();
    }
    if (door.door_options == "G") {
        show_expanded_line("@X09Call Back in 24 hours to check your access...");
        call.logoff_pending = true;
        call.run_mode = 'G';
    }
    door_shutdown();
}

int run_door(int argc, const char* const* argv) {
    try {
        // The inner try lets a process_exit thrown by runtime_error_handler reach the outer catch.
        try {
            init_modules(argc, argv);
            door_main();
        } catch (const platform::runtime_fault& f) {
            runtime_error_handler(f.number, f.address);
        } catch (const std::bad_alloc&) {
            // bad_alloc derives from std::exception, so it must be caught first.
            runtime_error_handler(platform::RTE_HEAP_OVERFLOW, 0);
        } catch (const std::exception&) {
            runtime_error_handler(platform::RTE_UNHANDLED_EXCEPTION, 0);
        }
    } catch (const platform::process_exit& e) {
        platform::run_restore_actions();
        return e.code;
    }
    platform::run_restore_actions();
    return 0;
}
