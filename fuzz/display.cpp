// The display engine on arbitrary file bytes, in display mode and as a help
// file, with a few scripted answers typed ahead: never a crash or a hang.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "display/display.h"
#include "io/output.h"
#include "io/prompts.h"
#include "lifecycle/call.h"
#include "lifecycle/hostcfg.h"
#include "lifecycle/users.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "support/utilities.h"

namespace {

std::string work_dir() {
    static std::string dir = [] {
        char tmpl[] = "/tmp/zandrel-fuzz-display-XXXXXX";
        std::string d = mkdtemp(tmpl) ? tmpl : "/tmp";
        std::atexit([] { std::error_code ec; std::filesystem::remove_all(work_dir(), ec); });
        return d;
    }();
    return dir;
}

void fresh_door() {
    setenv("DOOR_CONSOLE", "none", 1);
    platform::use_virtual_clock({2026, 12, 22, 10, 30, 0, 0});
    freestr(call.caller_log_name);
    std::string dir = work_dir();
    std::vector<const char*> argv = {"fuzz", "door.cfg", dir.c_str(), "-"};
    init_modules(static_cast<int>(argv.size()), argv.data());
    users.rec.page_length = 5 + 1;       // paging on, so "More:" is asked
    hostcfg.keyboard_timeout = 1;        // an unanswered prompt ends the call
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fresh_door();
    std::string path = work_dir() + "/F";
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
