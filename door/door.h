// The Zandrel Message Door: its main program and its configuration file.
#pragma once

#include "platform/sstr.h"

struct door_config {
    bstr<64> driver_line;
    path_text display_file_name;
    sstr door_options;
};
extern door_config door;

// The main body, from door_startup to door_shutdown; never returns.
[[noreturn]] void door_main();
// Reads the three lines of the door configuration file into `door`.
void read_door_config();
// The whole process: module initialisation, the main body and every way out.
// Returns the process's exit code.
int run_door(int argc, const char* const* argv);
