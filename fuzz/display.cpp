// The display engine on arbitrary file bytes, in display mode and as a help
// file, with a few scripted answers typed ahead: never a crash or a hang.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "display/display.h"
#include "fuzz/work_dir.h"
#include "host/call.h"
#include "host/hostcfg.h"
#include "host/users.h"
#include "io/output.h"
#include "io/prompts.h"
#include "lifecycle/modules.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "platform/sstr.h"

namespace {

// The target works in a directory of its own, its current one, so that the
// file's name is short whatever the directory's.
void enter_work_dir() {
    static bool entered = chdir(fuzz_work::work_dir()) == 0;
    if (!entered) std::abort();
}

void fresh_door() {
    setenv("DOOR_CONSOLE", "none", 1);
    platform::use_virtual_clock({2026, 12, 22, 10, 30, 0, 0});
    freestr(call.caller_log_name);
    enter_work_dir();
    std::vector<const char*> argv = {"fuzz", "door.cfg", ".", "-"};
    init_modules(static_cast<int>(argv.size()), argv.data());
    users.rec.page_length = 5 + 1;       // paging on, so "More:" is asked
    hostcfg.keyboard_timeout = 1;        // an unanswered prompt ends the call
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fresh_door();
    std::string path = "F";
    {
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    try {
        // Answers for the prompts the file may reach: a topic, Enter, non-stop.
        output.typeahead = "JO\rNS\r\r\r";
        show_display_file(path);
        output.typeahead = "X\r\rY\r\r";
        prompts.pending_command = "J";
        show_help_file(path);
    } catch (const platform::process_exit&) {
        // The keyboard time-out or a fatal report ended the call: allowed.
    }
    return 0;
}
