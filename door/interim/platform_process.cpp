// Interim definitions: stand-ins that report what is not built yet. The module
// that owns platform/process.h replaces them; delete this file when it lands.
#include "door/interim/interim.h"
#include "platform/process.h"

namespace platform {

[[gnu::weak]] [[noreturn]] void exit_process(int code) { interim_missing("platform::exit_process"); }
[[gnu::weak]] [[noreturn]] void raise_runtime_error(int number) { interim_missing("platform::raise_runtime_error"); }
[[gnu::weak]] std::uint32_t relative_address(const void* code_address) { interim_missing("platform::relative_address"); }
[[gnu::weak]] void install_signal_handlers(void (*fault)(int number, std::uint32_t address)) { interim_missing("platform::install_signal_handlers"); }
[[gnu::weak]] bool hangup_signalled() { interim_missing("platform::hangup_signalled"); }
[[gnu::weak]] void clear_hangup() { interim_missing("platform::clear_hangup"); }
[[gnu::weak]] bool in_signal_handler() { interim_missing("platform::in_signal_handler"); }
[[gnu::weak]] void add_restore_action(void (*action)()) { interim_missing("platform::add_restore_action"); }
[[gnu::weak]] void run_restore_actions() { interim_missing("platform::run_restore_actions"); }

}  // namespace platform
