// Error reporting and the fatal exit: the door's single way out when
// something is wrong, and the complaints that do not end the call.
#pragma once

#include <cstdint>
#include <string_view>

struct fatal_state {
    std::int16_t input_error_count = 0;
};
extern fatal_state fatal;

[[noreturn]] void fatal_error(std::string_view message);
[[noreturn]] void open_failure(int code);
[[noreturn]] void fatal_exit(std::string_view message);
void fifteen_second_pause();
// The exit procedure for run-time faults: reports "Runtime error: N PC=SSSS:OOOO".
[[noreturn]] void runtime_error_handler(int number, std::uint32_t address);
void command_not_understood();
void command_not_available();
void count_input_error(int limit);
