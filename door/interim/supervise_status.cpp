// Interim definitions: stand-ins that report what is not built yet. The module
// that owns supervise/status.h replaces them; delete this file when it lands.
#include "door/interim/interim.h"
#include "supervise/status.h"

[[gnu::weak]] void status_init() { interim_missing("status_init"); }
[[gnu::weak]] void sysop_key() { interim_missing("sysop_key"); }
[[gnu::weak]] void handle_sysop_key(std::uint8_t scan_code) { interim_missing("handle_sysop_key"); }
[[gnu::weak]] void draw_status_line(int page) { interim_missing("draw_status_line"); }
[[gnu::weak]] void status_line_init() { interim_missing("status_line_init"); }
[[gnu::weak]] void status_line_remove() { interim_missing("status_line_remove"); }
[[gnu::weak]] status_state status;
