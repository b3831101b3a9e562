// The ANSI interpreter on a small screen: whatever the stream, no crash and
// the cursor stays inside the window. The first bytes choose the window and
// the attribute; the rest is written in pieces whose lengths the data gives.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "io/console.h"
#include "platform/console/screen.h"
#include "platform/sstr.h"

namespace {

void check_cursor() {
    int x = platform::window_left() + platform::screen_where_x() - 1;
    int y = platform::window_top() + platform::screen_where_y() - 1;
    if (x < platform::window_left() || x > platform::window_right() || y < platform::window_top() ||
        y > platform::window_bottom())
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5) return 0;
    console = console_state{};
    platform::screen_init(6);
    platform::screen_window(1 + data[0] % 80, 1 + data[1] % 6, 1 + data[2] % 80, 1 + data[3] % 6);
    platform::screen_set_attr(data[4]);
    data += 5;
    size -= 5;
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    while (!rest.empty()) {
        std::size_t piece = 1 + static_cast<unsigned char>(rest[0]) % 64;
        if (piece > rest.size()) piece = rest.size();
        console_write(rest.substr(0, piece));
        check_cursor();
        rest.remove_prefix(piece);
    }
    if (console.ansi.count < 0 || console.ansi.count > 10) std::abort();
    return 0;
}
