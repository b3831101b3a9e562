// The fatal exit: the door's single way out when something is wrong. The
// message goes through the fatal path that start-up installs (support/
// report.h), which logs it, shows it, releases the line and ends the door
// with exit code 99.
#pragma once

#include <cstdint>
#include <string_view>

[[noreturn]] void fatal_error(std::string_view message);  // "Error: " and the message
[[noreturn]] void open_failure(int code);                 // "[code] Can't open: " and the current file
[[noreturn]] void fatal_exit(std::string_view message);
// The exit procedure for run-time faults: reports "Runtime error: N PC=SSSS:OOOO".
[[noreturn]] void runtime_error_handler(int number, std::uint32_t address);
