// Shared set-up of the fuzz targets that drive the door with keys: a fresh
// call on the virtual clock that ends as soon as the keys run out.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "host/call.h"
#include "host/exchange.h"
#include "host/hostcfg.h"
#include "io/output.h"
#include "lifecycle/modules.h"
#include "platform/clock.h"
#include "platform/wait.h"
#include "platform/dos/dos.h"
#include "platform/console/keyboard.h"
#include "support/dates.h"
#include "support/files.h"
#include "support/readbas.h"

namespace key_fuzzing {

// Asked before every wait: a door that waits with no keys left is a call
// that has ended, so every run ends at once.
inline short end_when_keys_run_out(void*) {
    if (!platform::keyboard_key_waiting() && output.typeahead.empty()) call.logoff_pending = true;
    return 0;
}

inline void watch_the_keys() {
    static bool watching = false;
    if (watching) return;
    static int fds[2];
    if (pipe(fds) != 0) std::abort();
    platform::add_watch({fds[0], &end_when_keys_run_out, nullptr, nullptr});
    watching = true;
}

// Every module initialised for a call on system directory `dir`, the local
// display on, a one-minute keyboard time-out and an hour on the clock.
inline void start_call(const char* dir) {
    const char* argv[] = {"zandrel", "DOOR.CFG", dir, "-"};
    // What the door held when the last input ended it goes as it would with
    // its process: its open files, its conventional memory.
    readbas_close();
    dos_close_all();
    platform::dos_memory_reset();
    setenv("DOOR_CONSOLE", "none", 1);
    platform::use_virtual_clock({2026, 12, 22, 10, 30, 0, 0});
    freestr(call.caller_log_name);  // the module start-up replaces the call state whole
    init_modules(4, argv);
    // Where the door came from, as start-up notes it: the sysop's DOS shell
    // (F5 among the keys) comes back there.
    call.home_directory = path_text(platform::current_directory());
    watch_the_keys();
    hostcfg.keyboard_timeout = 1;
    exchange.rec.display_on.set("-1");
    exchange.rec.logon_minute.set(static_cast<std::uint16_t>(minutes_since_midnight()));
    exchange.rec.time_allowed.set(60);
    exchange.rec.time_adjust.set(0);
    exchange.rec.time_credit.set(0);
    exchange.rec.prior_time_adjust.set(0);
}

}  // namespace key_fuzzing
