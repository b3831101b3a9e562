// The local text screen: a PC text-mode video buffer with a text window.
//
// Teletype rules of the PC text screen: CR returns to the
// window's left edge, LF moves down a row, BS moves left without erasing, BEL
// rings; every other byte, control bytes included, is drawn as its CP437
// glyph. Writing past the window's right edge wraps to the next row; moving
// below the window's bottom scrolls the window up one row, and the new row is
// blanked in the current attribute. Nothing here does I/O: the terminal
// mirror reads the cells and the generation counter.
#include "platform/console/screen.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/sstr.h"
#include "platform/console/terminal.h"

namespace platform {

namespace {

// Rows in order, as at power-on.
struct row_map {
    std::uint8_t at[max_screen_rows];
    constexpr row_map() : at{} {
        for (int r = 0; r < max_screen_rows; ++r) at[r] = static_cast<std::uint8_t>(r);
    }
};

struct screen_state {
    int rows = 25;
    cell cells[max_screen_rows][screen_columns];
    // Where each row of the screen is in `cells`: a full-width scroll turns
    // the window's rows round instead of moving its cells.
    row_map order;
    char row_text[max_screen_rows][screen_columns];
    int left = 1, top = 1, right = screen_columns, bottom = 25;  // window, absolute
    int x = 1, y = 1;                                             // cursor, absolute
    std::uint8_t attr = 0x07;
    bool hidden = false;
    std::uint64_t generation = 0;
    std::uint32_t bells = 0;
};

screen_state scr;

void changed() { ++scr.generation; }

cell* row_cells(int row) { return scr.cells[scr.order.at[row - 1]]; }

void blank_row(int row, int from, int to) {
    if (from > to) return;
    // One blank cell, then copies of what is filled so far, each twice as
    // long: a few block copies instead of a store per cell.
    cell* cells = row_cells(row) + (from - 1);
    const std::size_t n = static_cast<std::size_t>(to - from + 1);
    cells[0] = cell{' ', scr.attr};
    for (std::size_t done = 1; done < n;) {
        const std::size_t more = std::min(done, n - done);
        std::memcpy(cells + done, cells, more * sizeof(cell));
        done += more;
    }
}

// Moves the window's rows up by one and blanks its bottom row.
void scroll_window() {
    int width = scr.right - scr.left + 1;
    if (width == screen_columns) {
        // Whole rows: the top row of the window becomes its bottom row.
        const std::uint8_t top = scr.order.at[scr.top - 1];
        std::memmove(&scr.order.at[scr.top - 1], &scr.order.at[scr.top],
                     static_cast<std::size_t>(scr.bottom - scr.top));
        scr.order.at[scr.bottom - 1] = top;
    } else {
        for (int r = scr.top; r < scr.bottom; ++r)
            std::memmove(&row_cells(r)[scr.left - 1], &row_cells(r + 1)[scr.left - 1], width * sizeof(cell));
    }
    blank_row(scr.bottom, scr.left, scr.right);
}

void line_feed() {
    if (scr.y < scr.bottom) {
        ++scr.y;
    } else {
        scr.y = scr.bottom;
        scroll_window();
    }
}

int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace

void screen_init(int rows) {
    scr.rows = clamp(rows, 4, max_screen_rows);
    scr.attr = 0x07;
    scr.order = row_map{};
    for (int r = 1; r <= max_screen_rows; ++r) blank_row(r, 1, screen_columns);
    scr.left = 1;
    scr.top = 1;
    scr.right = screen_columns;
    scr.bottom = scr.rows;
    scr.x = 1;
    scr.y = 1;
    scr.hidden = false;
    scr.bells = 0;
    changed();
}

int screen_rows() { return scr.rows; }

int screen_bios_rows() {
    if (const char* v = std::getenv("DOOR_ROWS")) {
        char* end = nullptr;
        long n = std::strtol(v, &end, 10);
        if (end != v && *end == 0 && n > 0) return static_cast<int>(n > max_screen_rows ? max_screen_rows : n);
    }
    int t = terminal_rows();
    if (t > 0) return t > max_screen_rows ? max_screen_rows : t;
    return 25;
}

void screen_window(int left, int top, int right, int bottom) {
    left = clamp(left, 1, screen_columns);
    right = clamp(right, 1, screen_columns);
    top = clamp(top, 1, scr.rows);
    bottom = clamp(bottom, 1, scr.rows);
    if (left > right || top > bottom) return;  // an empty window is refused; the old one stays
    scr.left = left;
    scr.top = top;
    scr.right = right;
    scr.bottom = bottom;
    scr.x = left;
    scr.y = top;
    changed();
}

int window_left() { return scr.left; }
int window_top() { return scr.top; }
int window_right() { return scr.right; }
int window_bottom() { return scr.bottom; }

void screen_goto(int column, int row) {
    if (column < 1) column = 1;
    if (row < 1) row = 1;
    scr.x = clamp(scr.left + column - 1, scr.left, scr.right);
    scr.y = clamp(scr.top + row - 1, scr.top, scr.bottom);
    changed();
}

int screen_where_x() { return scr.x - scr.left + 1; }
int screen_where_y() { return scr.y - scr.top + 1; }

void screen_hide_cursor() {
    if (!scr.hidden) {
        scr.hidden = true;
        changed();
    }
}

bool screen_cursor_hidden() { return scr.hidden; }

void screen_set_attr(std::uint8_t attr) { scr.attr = attr; }
std::uint8_t screen_attr() { return scr.attr; }

void screen_clear_window() {
    for (int r = scr.top; r <= scr.bottom; ++r) blank_row(r, scr.left, scr.right);
    scr.x = scr.left;
    scr.y = scr.top;
    changed();
}

void screen_clear_eol() {
    blank_row(scr.y, scr.x, scr.right);
    changed();
}

namespace {
// The bytes the teletype rules treat as controls; every other byte is a glyph.
constexpr bool is_control(unsigned char c) { return c == '\r' || c == '\n' || c == '\b' || c == 7; }

// The same as a table: one look-up a byte in the scan of a run of glyphs.
struct control_table {
    bool at[256];
    constexpr control_table() : at{} {
        for (int c = 0; c < 256; ++c) at[c] = is_control(static_cast<unsigned char>(c));
    }
};
constexpr control_table controls;
}  // namespace

void screen_write(std::string_view bytes) {
    if (bytes.empty()) return;
    const std::size_t n = bytes.size();
    for (std::size_t i = 0; i < n;) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (!is_control(c)) {
            // A run of glyphs up to the window's right edge in one go: up
            // to a control byte, the end of the text or the edge.
            const int x = scr.x;
            const std::size_t room = x <= scr.right ? static_cast<std::size_t>(scr.right - x + 1) : 0;
            const std::size_t limit = std::min(n, i + room);
            const unsigned char* from = reinterpret_cast<const unsigned char*>(bytes.data());
            cell* out = row_cells(scr.y) + (x - 1);
            const std::uint8_t attr = scr.attr;
            std::size_t end = i;
            for (; end < limit; ++end) {
                const unsigned char g = from[end];
                if (controls.at[g]) break;
                out[end - i] = cell{g, attr};
            }
            scr.x = x + static_cast<int>(end - i);
            i = end;
            if (scr.x > scr.right) {
                scr.x = scr.left;
                line_feed();
            }
            continue;
        }
        ++i;
        switch (c) {
        case '\r':
            scr.x = scr.left;
            break;
        case '\n':
            line_feed();
            break;
        case '\b':
            if (scr.x > scr.left) --scr.x;
            break;
        default:  // BEL
            ++scr.bells;
            break;
        }
    }
    scr.hidden = false;
    changed();
}

const cell& screen_cell(int column, int row) {
    return row_cells(clamp(row, 1, max_screen_rows))[clamp(column, 1, screen_columns) - 1];
}

std::string_view screen_row_text(int row) {
    row = clamp(row, 1, max_screen_rows);
    char* out = scr.row_text[row - 1];
    const cell* cells = row_cells(row);
    for (int c = 0; c < screen_columns; ++c) out[c] = static_cast<char>(cells[c].ch);
    return std::string_view(out, screen_columns);
}

std::uint64_t screen_generation() { return scr.generation; }
std::uint32_t screen_bells() { return scr.bells; }

}  // namespace platform
