// Everything a reader of the local screen and the ANSI interpreter can see,
// as one string: the cells of the first `rows` rows, the window, the cursor,
// the attribute, the bells and the interpreter's state. Two ways of writing
// the same bytes must leave the same string.
#pragma once

#include <cstdint>
#include <string>

#include "io/console.h"
#include "platform/console/screen.h"

namespace console_testing {

inline std::string visible_state(int rows = platform::max_screen_rows) {
    std::string out;
    for (int r = 1; r <= rows; ++r)
        for (int c = 1; c <= platform::screen_columns; ++c) {
            const platform::cell& x = platform::screen_cell(c, r);
            out += static_cast<char>(x.ch);
            out += static_cast<char>(x.attr);
        }
    const int numbers[] = {platform::window_left(),   platform::window_top(),    platform::window_right(),
                           platform::window_bottom(), platform::screen_where_x(), platform::screen_where_y(),
                           platform::screen_attr(),   platform::screen_cursor_hidden(),
                           static_cast<int>(platform::screen_bells()), console.foreground, console.background,
                           console.saved_column, console.saved_row, console.cursor_moved, console.ansi.in_sequence,
                           console.ansi.count, console.ansi.number, console.ansi.has_digits};
    for (int n : numbers) out += "|" + std::to_string(n);
    for (std::uint8_t p : console.ansi.params) out += "," + std::to_string(p);
    return out;
}

}  // namespace console_testing
