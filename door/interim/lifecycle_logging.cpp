// Interim definitions: stand-ins that report what is not built yet. The module
// that owns lifecycle/logging.h replaces them; delete this file when it lands.
#include "door/interim/interim.h"
#include "lifecycle/logging.h"

[[gnu::weak]] void log_caller(std::string_view text) { interim_missing("log_caller"); }
[[gnu::weak]] void log_note(std::string_view text, bool shown) { interim_missing("log_note"); }
[[gnu::weak]] std::uint8_t filter_input_char(std::uint8_t c) { interim_missing("filter_input_char"); }
