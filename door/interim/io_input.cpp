// Interim definitions: stand-ins that report what is not built yet. The module
// that owns io/input.h replaces them; delete this file when it lands.
#include "door/interim/interim.h"
#include "io/input.h"

[[gnu::weak]] void input_init() { interim_missing("input_init"); }
[[gnu::weak]] bool key_ready() { interim_missing("key_ready"); }
[[gnu::weak]] std::uint8_t get_key() { interim_missing("get_key"); }
[[gnu::weak]] std::uint8_t get_key_timed(std::uint32_t ms) { interim_missing("get_key_timed"); }
[[gnu::weak]] void keyboard_timeout() { interim_missing("keyboard_timeout"); }
[[gnu::weak]] void check_carrier() { interim_missing("check_carrier"); }
[[gnu::weak]] void input_line(sstr& buffer, int max, bool echo, bool auto_enter) { interim_missing("input_line"); }
[[gnu::weak]] void read_line(sstr& buffer, int max) { interim_missing("read_line"); }
[[gnu::weak]] void request_redisplay() { interim_missing("request_redisplay"); }
[[gnu::weak]] void hang_up() { interim_missing("hang_up"); }
[[gnu::weak]] void read_modem_line() { interim_missing("read_modem_line"); }
[[gnu::weak]] void go_off_hook() { interim_missing("go_off_hook"); }
[[gnu::weak]] input_state input;
