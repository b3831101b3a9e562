// Interim definitions: stand-ins that report what is not built yet. The module
// that owns platform/clock.h replaces them; delete this file when it lands.
#include "door/interim/interim.h"
#include "platform/clock.h"

namespace platform {

[[gnu::weak]] date_time now() { interim_missing("platform::now"); }
[[gnu::weak]] std::uint32_t ms_since_midnight() { interim_missing("platform::ms_since_midnight"); }
[[gnu::weak]] std::uint64_t monotonic_ms() { interim_missing("platform::monotonic_ms"); }
[[gnu::weak]] void idle() { interim_missing("platform::idle"); }
[[gnu::weak]] void sleep_ms(std::uint32_t ms) { interim_missing("platform::sleep_ms"); }
[[gnu::weak]] int add_watch(const watch& w) { interim_missing("platform::add_watch"); }
[[gnu::weak]] void remove_watch(int slot) { interim_missing("platform::remove_watch"); }
[[gnu::weak]] void use_virtual_clock(const date_time& start) { interim_missing("platform::use_virtual_clock"); }
[[gnu::weak]] void use_real_clock() { interim_missing("platform::use_real_clock"); }
[[gnu::weak]] bool virtual_clock() { interim_missing("platform::virtual_clock"); }
[[gnu::weak]] void advance_ms(std::uint64_t ms) { interim_missing("platform::advance_ms"); }
[[gnu::weak]] std::uint64_t virtual_elapsed_ms() { interim_missing("platform::virtual_elapsed_ms"); }

}  // namespace platform
