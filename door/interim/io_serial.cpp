// Interim definitions: stand-ins that report what is not built yet. The module
// that owns io/serial.h replaces them; delete this file when it lands.
#include "door/interim/interim.h"
#include "io/serial.h"

[[gnu::weak]] void serial_init() { interim_missing("serial_init"); }
[[gnu::weak]] void com_open() { interim_missing("com_open"); }
[[gnu::weak]] void com_send(std::string_view s) { interim_missing("com_send"); }
[[gnu::weak]] bool com_char_ready() { interim_missing("com_char_ready"); }
[[gnu::weak]] std::uint8_t com_get_char() { interim_missing("com_get_char"); }
[[gnu::weak]] bool com_carrier() { interim_missing("com_carrier"); }
[[gnu::weak]] void com_drain() { interim_missing("com_drain"); }
[[gnu::weak]] void com_drop_dtr() { interim_missing("com_drop_dtr"); }
[[gnu::weak]] void com_raise_dtr() { interim_missing("com_raise_dtr"); }
[[gnu::weak]] void com_close() { interim_missing("com_close"); }
[[gnu::weak]] void wait_for_room() { interim_missing("wait_for_room"); }
[[gnu::weak]] void empty_serial_rings() { interim_missing("empty_serial_rings"); }
[[gnu::weak]] serial_state serial;
