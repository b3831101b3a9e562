// Interim definitions: stand-ins that report what is not built yet. The module
// that owns io/console.h replaces them; delete this file when it lands.
#include "door/interim/interim.h"
#include "io/console.h"

// Lets callers of the console interface link. Each function is a weak symbol, so an ordinary
// definition of the same function wins at link time without a duplicate-symbol error. When the
// weak one is linked, a call prints the name given in its body and aborts, so control does not
// return to the caller and the handlers in run_door do not run.
[[gnu::weak]] void console_init() { interim_missing("console_init"); }
[[gnu::weak]] void position_cursor(int column, int row) { interim_missing("position_cursor"); }
[[gnu::weak]] void clear_screen() { interim_missing("clear_screen"); }
[[gnu::weak]] void clear_to_end_of_line() { interim_missing("clear_to_end_of_line"); }
// No return statement is needed, because interim_missing is declared noreturn; if it could return,
// running off the end here would be undefined behaviour.
[[gnu::weak]] bstr<30> colour_sequence(std::string_view params) { interim_missing("colour_sequence"); }
[[gnu::weak]] bstr<20> colour_word(int k) { interim_missing("colour_word"); }
[[gnu::weak]] void emit_default_colour() { interim_missing("emit_default_colour"); }
[[gnu::weak]] bstr<30> attribute_sequence(std::string_view code) { interim_missing("attribute_sequence"); }
[[gnu::weak]] void console_write(std::string_view bytes) { interim_missing("console_write"); }
[[gnu::weak]] void ansi_feed(ansi_interpreter& st, std::string_view bytes) { interim_missing("ansi_feed"); }
[[gnu::weak]] bool local_key_waiting() { interim_missing("local_key_waiting"); }
[[gnu::weak]] std::uint8_t read_local_key() { interim_missing("read_local_key"); }
[[gnu::weak]] void console_full_window() { interim_missing("console_full_window"); }
[[gnu::weak]] void console_window_height(int n) { interim_missing("console_window_height"); }
[[gnu::weak]] void console_goto(int column, int row) { interim_missing("console_goto"); }
[[gnu::weak]] int console_where_x() { interim_missing("console_where_x"); }
[[gnu::weak]] int console_where_y() { interim_missing("console_where_y"); }
[[gnu::weak]] void console_clear_window() { interim_missing("console_clear_window"); }
[[gnu::weak]] void console_clear_eol() { interim_missing("console_clear_eol"); }
[[gnu::weak]] void console_hide_cursor() { interim_missing("console_hide_cursor"); }
[[gnu::weak]] void console_set_attr(std::uint8_t attr) { interim_missing("console_set_attr"); }
[[gnu::weak]] std::uint8_t console_attr() { interim_missing("console_attr"); }
[[gnu::weak]] void console_save_attribute() { interim_missing("console_save_attribute"); }
[[gnu::weak]] void console_restore_attribute() { interim_missing("console_restore_attribute"); }
[[gnu::weak]] void console_local_text(std::string_view bytes) { interim_missing("console_local_text"); }
// An object, not a function: code that reads or writes its fields gets real storage, and nothing
// is reported or aborted by doing so.
[[gnu::weak]] console_state console;
