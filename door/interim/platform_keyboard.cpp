// Interim definitions: stand-ins that report what is not built yet. The module
// that owns platform/keyboard.h replaces them; delete this file when it lands.
#include "door/interim/interim.h"
#include "platform/keyboard.h"

namespace platform {

[[gnu::weak]] void key_decoder_reset(key_decoder& d) { interim_missing("platform::key_decoder_reset"); }
[[gnu::weak]] void key_decoder_feed(key_decoder& d, std::uint8_t byte, std::uint64_t now_ms, const key_sink& out) { interim_missing("platform::key_decoder_feed"); }
[[gnu::weak]] void key_decoder_timeout(key_decoder& d, std::uint64_t now_ms, const key_sink& out) { interim_missing("platform::key_decoder_timeout"); }
[[gnu::weak]] bool keyboard_key_waiting() { interim_missing("platform::keyboard_key_waiting"); }
[[gnu::weak]] std::uint8_t keyboard_read() { interim_missing("platform::keyboard_read"); }
[[gnu::weak]] void keyboard_push(const std::uint8_t* bytes, std::size_t n) { interim_missing("platform::keyboard_push"); }
[[gnu::weak]] void keyboard_reset() { interim_missing("platform::keyboard_reset"); }

}  // namespace platform
