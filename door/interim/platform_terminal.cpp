// Interim definitions: stand-ins that report what is not built yet. The module
// that owns platform/terminal.h replaces them; delete this file when it lands.
#include "door/interim/interim.h"
#include "platform/terminal.h"

namespace platform {

[[gnu::weak]] void terminal_attach(bool caller_on_stdio) { interim_missing("platform::terminal_attach"); }
[[gnu::weak]] void terminal_detach() { interim_missing("platform::terminal_detach"); }
[[gnu::weak]] bool terminal_attached() { interim_missing("platform::terminal_attached"); }
[[gnu::weak]] int terminal_input_fd() { interim_missing("platform::terminal_input_fd"); }
[[gnu::weak]] int terminal_rows() { interim_missing("platform::terminal_rows"); }
[[gnu::weak]] void terminal_flush() { interim_missing("platform::terminal_flush"); }
[[gnu::weak]] void terminal_suspend() { interim_missing("platform::terminal_suspend"); }
[[gnu::weak]] void terminal_resume() { interim_missing("platform::terminal_resume"); }
[[gnu::weak]] std::string_view cp437_to_utf8(unsigned char c) { interim_missing("platform::cp437_to_utf8"); }

}  // namespace platform
