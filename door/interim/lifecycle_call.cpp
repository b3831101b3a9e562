// Interim definitions: stand-ins that report what is not built yet. The module
// that owns lifecycle/call.h replaces them; delete this file when it lands.
#include "door/interim/interim.h"
#include "lifecycle/call.h"

[[gnu::weak]] void call_init(int argc, const char* const* argv) { interim_missing("call_init"); }
[[gnu::weak]] void init_modules(int argc, const char* const* argv) { interim_missing("init_modules"); }
[[gnu::weak]] void door_startup() { interim_missing("door_startup"); }
[[gnu::weak]] [[noreturn]] void door_shutdown() { interim_missing("door_shutdown"); }
[[gnu::weak]] call_state call;
