// The ANSI interpreter and the screen draw the same whatever the pieces: a
// stream written whole (the screen's block paths) and the same stream one
// byte at a time must leave the same cells, cursor, window, attribute and
// interpreter state. The first bytes choose the screen, the window, the
// cursor and the attribute.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "io/console.h"
#include "platform/console/screen.h"
#include "tests/io/visible_state.h"

namespace {

void set_up(const std::uint8_t* d) {
    console = console_state{};
    platform::screen_init(4 + d[0] % 30);
    platform::screen_window(1 + d[1] % 80, 1 + d[2] % 34, 1 + d[3] % 80, 1 + d[4] % 34);
    platform::screen_goto(d[5] % 82, d[6] % 36);
    platform::screen_set_attr(d[7]);
}

std::string state() { return console_testing::visible_state(platform::screen_rows()); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 8) return 0;
    const std::string_view stream(reinterpret_cast<const char*>(data + 8), size - 8);
    set_up(data);
    console_write(stream);
    const std::string whole = state();
    set_up(data);
    for (char c : stream) console_write(std::string_view(&c, 1));
    if (state() != whole) std::abort();
    return 0;
}
