// Interim definitions: stand-ins that report what is not built yet. The module
// that owns platform/screen.h replaces them; delete this file when it lands.
#include "door/interim/interim.h"
#include "platform/screen.h"

namespace platform {

// Satisfies the linker for the window, cursor, attribute and cell functions without modelling a
// screen. No grid, cursor position or counter is kept here: the setters drop their arguments and
// the getters have nothing to read, so these bodies set up no order of calls between them.
// Whichever one is reached only passes its qualified name to interim_missing.
[[gnu::weak]] void screen_init(int rows) { interim_missing("platform::screen_init"); }
// A row count is not faked. Control must not come back from interim_missing in this or any other
// getter here, since there is no value to return.
[[gnu::weak]] int screen_rows() { interim_missing("platform::screen_rows"); }
[[gnu::weak]] int screen_bios_rows() { interim_missing("platform::screen_bios_rows"); }
[[gnu::weak]] void screen_window(int left, int top, int right, int bottom) { interim_missing("platform::screen_window"); }
[[gnu::weak]] int window_left() { interim_missing("platform::window_left"); }
[[gnu::weak]] int window_top() { interim_missing("platform::window_top"); }
[[gnu::weak]] int window_right() { interim_missing("platform::window_right"); }
[[gnu::weak]] int window_bottom() { interim_missing("platform::window_bottom"); }
[[gnu::weak]] void screen_goto(int column, int row) { interim_missing("platform::screen_goto"); }
[[gnu::weak]] int screen_where_x() { interim_missing("platform::screen_where_x"); }
[[gnu::weak]] int screen_where_y() { interim_missing("platform::screen_where_y"); }
[[gnu::weak]] void screen_hide_cursor() { interim_missing("platform::screen_hide_cursor"); }
[[gnu::weak]] bool screen_cursor_hidden() { interim_missing("platform::screen_cursor_hidden"); }
[[gnu::weak]] void screen_set_attr(std::uint8_t attr) { interim_missing("platform::screen_set_attr"); }
[[gnu::weak]] std::uint8_t screen_attr() { interim_missing("platform::screen_attr"); }
[[gnu::weak]] void screen_clear_window() { interim_missing("platform::screen_clear_window"); }
[[gnu::weak]] void screen_clear_eol() { interim_missing("platform::screen_clear_eol"); }
[[gnu::weak]] void screen_write(std::string_view bytes) { interim_missing("platform::screen_write"); }
// This reference, like the string_view from screen_row_text, refers to storage the caller does not
// own. A replacing body must keep that storage alive after it returns.
[[gnu::weak]] const cell& screen_cell(int column, int row) { interim_missing("platform::screen_cell"); }
[[gnu::weak]] std::string_view screen_row_text(int row) { interim_missing("platform::screen_row_text"); }
[[gnu::weak]] std::uint64_t screen_generation() { interim_missing("platform::screen_generation"); }
[[gnu::weak]] std::uint32_t screen_bells() { interim_missing("platform::screen_bells"); }

}  // namespace platform
