// The complaints that do not end the call: a command not understood or not
// available, and the count of bad answers that logs a caller off.
#pragma once

#include <cstdint>

struct command_errors_state {
    std::int16_t input_error_count = 0;
};
extern command_errors_state command_errors;

void command_errors_init();
void command_not_understood();
void command_not_available();
// Counts one bad answer; the limit-th logs the caller off. A limit of 0 or
// less starts the count afresh.
void count_input_error(int limit);
