// The host's command table: for each command letter '0' to 'Z' the security
// level a caller needs for it and its rates.
#pragma once

#include <cstdint>

struct command_entry {
    std::int16_t min_security = 0;
    double rate1 = 1.0, rate2 = 1.0;
};

struct command_table {
    command_entry entry[43];  // '0'..'Z'
};
extern command_table commands;

void commands_init();
// The entry of a command letter; none outside '0'..'Z'.
command_entry* command_entry_of(char command);
// The caller counts as a sysop: a security above 99 and at least the level
// of the sysop's command "=".
bool caller_is_sysop();
