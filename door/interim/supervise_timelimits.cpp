// Interim definitions: stand-ins that report what is not built yet. The module
// that owns supervise/timelimits.h replaces them; delete this file when it lands.
#include "door/interim/interim.h"
#include "supervise/timelimits.h"

[[gnu::weak]] void timelimits_init() { interim_missing("timelimits_init"); }
[[gnu::weak]] int minutes_used() { interim_missing("minutes_used"); }
[[gnu::weak]] int time_left() { interim_missing("time_left"); }
[[gnu::weak]] int minutes_until_event() { interim_missing("minutes_until_event"); }
[[gnu::weak]] bool check_event(event_mode mode) { interim_missing("check_event"); }
[[gnu::weak]] void check_time_limit_exceeded() { interim_missing("check_time_limit_exceeded"); }
[[gnu::weak]] void credit_time(std::int32_t seconds) { interim_missing("credit_time"); }
[[gnu::weak]] void show_time_status(bool with_used) { interim_missing("show_time_status"); }
[[gnu::weak]] void warn_before_disconnect() { interim_missing("warn_before_disconnect"); }
