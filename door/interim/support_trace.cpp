// Interim definitions: stand-ins that report what is not built yet. The module
// that owns support/trace.h replaces them; delete this file when it lands.
#include "door/interim/interim.h"
#include "support/trace.h"

[[gnu::weak]] void trace_init() { interim_missing("trace_init"); }
[[gnu::weak]] void open_trace_file() { interim_missing("open_trace_file"); }
[[gnu::weak]] void close_trace_file() { interim_missing("close_trace_file"); }
[[gnu::weak]] void trace_line(std::string_view line) { interim_missing("trace_line"); }
[[gnu::weak]] void trace_text(std::string_view text) { interim_missing("trace_text"); }
[[gnu::weak]] trace_state trace;
