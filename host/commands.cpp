/*
 * Holds what each command letter demands of a caller and judges from the "=" entry who ranks as
 * sysop.
 */
#include "host/commands.h"

#include "host/users.h"

command_table commands;

void commands_init() { commands = command_table{}; }

command_entry* command_entry_of(char command) {
    // Keeps the index within 0 to 42; 'A' gives 17.
    if (command < '0' || command > 'Z') return nullptr;
    return &commands.entry[command - '0'];
}

bool caller_is_sysop() {
    return users.current_security > 99 && users.current_security >= commands.entry['=' - '0'].min_security;
}
