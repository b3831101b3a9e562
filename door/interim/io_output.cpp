// Interim definitions: stand-ins that report what is not built yet. The module
// that owns io/output.h replaces them; delete this file when it lands.
#include "door/interim/interim.h"
#include "io/output.h"

// Weak definitions that satisfy the linker for the output interface and abort with their name when
// called. Parameter types are part of a C++ symbol's name, so each signature must match its
// declaration exactly.
[[gnu::weak]] void output_init() { interim_missing("output_init"); }
[[gnu::weak]] void emit_text(std::string_view text) { interim_missing("emit_text"); }
[[gnu::weak]] void emit_char(char c) { interim_missing("emit_char"); }
[[gnu::weak]] void show_text(std::string_view text) { interim_missing("show_text"); }
[[gnu::weak]] void show_expanded(std::string_view text) { interim_missing("show_expanded"); }
[[gnu::weak]] void show_line(std::string_view text) { interim_missing("show_line"); }
[[gnu::weak]] void show_expanded_line(std::string_view text) { interim_missing("show_expanded_line"); }
[[gnu::weak]] void new_line() { interim_missing("new_line"); }
[[gnu::weak]] void beep() { interim_missing("beep"); }
[[gnu::weak]] void show_spaces(std::uint8_t n) { interim_missing("show_spaces"); }
[[gnu::weak]] void show_space() { interim_missing("show_space"); }
[[gnu::weak]] void clear_line(std::uint8_t extra) { interim_missing("clear_line"); }
[[gnu::weak]] void cancel_output() { interim_missing("cancel_output"); }
[[gnu::weak]] bool print_text(int port, std::string_view text) { interim_missing("print_text"); }
// Message display reads line_count and capture_active straight from this object, so those tests
// run without a report; the first call to an output function is what aborts.
[[gnu::weak]] output_state output;
