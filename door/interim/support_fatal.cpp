// Interim definitions: stand-ins that report what is not built yet. The module
// that owns support/fatal.h replaces them; delete this file when it lands.
#include "door/interim/interim.h"
#include "support/fatal.h"

[[gnu::weak]] [[noreturn]] void fatal_error(std::string_view message) { interim_missing("fatal_error"); }
[[gnu::weak]] [[noreturn]] void open_failure(int code) { interim_missing("open_failure"); }
[[gnu::weak]] [[noreturn]] void fatal_exit(std::string_view message) { interim_missing("fatal_exit"); }
[[gnu::weak]] void fifteen_second_pause() { interim_missing("fifteen_second_pause"); }
[[gnu::weak]] [[noreturn]] void runtime_error_handler(int number, std::uint32_t address) { interim_missing("runtime_error_handler"); }
[[gnu::weak]] void command_not_understood() { interim_missing("command_not_understood"); }
[[gnu::weak]] void command_not_available() { interim_missing("command_not_available"); }
[[gnu::weak]] void count_input_error(int limit) { interim_missing("count_input_error"); }
[[gnu::weak]] fatal_state fatal;
