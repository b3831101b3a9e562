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

#include "platform/scan.h"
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

// Sixteen bytes at a time: runs of glyphs and blank rows are stored in
// blocks of this size (the compiler's vector type, as platform/scan.h, so
// the same code serves every target).
typedef unsigned char byte_block __attribute__((vector_size(16)));
constexpr std::size_t block_bytes = sizeof(byte_block);

byte_block block_of(unsigned char b) { return byte_block{} + b; }

// Eight cells of the glyphs in the block's first (second) half, each in attr.
byte_block low_cells(byte_block glyphs, byte_block attrs) {
    return __builtin_shufflevector(glyphs, attrs, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
}
byte_block high_cells(byte_block glyphs, byte_block attrs) {
    return __builtin_shufflevector(glyphs, attrs, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
}

void blank_row(int row, int from, int to) {
    if (from > to) return;
    cell* cells = row_cells(row) + (from - 1);
    const int n = to - from + 1;
    static_assert(sizeof(cell) == 2, "a cell is its glyph and its attribute");
    const byte_block eight = low_cells(block_of(' '), block_of(scr.attr));
    if (n == screen_columns) {
        // A whole row, the common case (a scrolled line): ten block stores.
        for (int k = 0; k < screen_columns; k += 40) {
            std::memcpy(cells + k, &eight, sizeof eight);
            std::memcpy(cells + k + 8, &eight, sizeof eight);
            std::memcpy(cells + k + 16, &eight, sizeof eight);
            std::memcpy(cells + k + 24, &eight, sizeof eight);
            std::memcpy(cells + k + 32, &eight, sizeof eight);
        }
        return;
    }
    int k = 0;
    for (; k + 16 <= n; k += 16) {
        std::memcpy(cells + k, &eight, sizeof eight);
        std::memcpy(cells + k + 8, &eight, sizeof eight);
    }
    for (; k + 8 <= n; k += 8) std::memcpy(cells + k, &eight, sizeof eight);
    for (; k < n; ++k) cells[k] = cell{' ', scr.attr};
}

// Moves the window's rows up by one and blanks its bottom row.
void scroll_window() {
    int width = scr.right - scr.left + 1;
    if (width == screen_columns) {
        // Whole rows: the top row of the window becomes its bottom row.
        const std::uint8_t top = scr.order.at[scr.top - 1];
        std::uint8_t* to = &scr.order.at[scr.top - 1];
        const std::size_t rows = static_cast<std::size_t>(scr.bottom - scr.top);
        if (rows >= block_bytes && rows <= 2 * block_bytes) {
            // The usual window of 17 to 33 rows: its first and last 16
            // entries read before either is stored (they overlap).
            byte_block first, last;
            std::memcpy(&first, to + 1, sizeof first);
            std::memcpy(&last, to + 1 + rows - block_bytes, sizeof last);
            std::memcpy(to, &first, sizeof first);
            std::memcpy(to + rows - block_bytes, &last, sizeof last);
        } else {
            std::memmove(to, to + 1, rows);
        }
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
constexpr unsigned char escape = 0x1B;

// The stop bytes as tables, for the last bytes of a text.
struct stop_table {
    bool at[256];
    constexpr explicit stop_table(bool escape_stops) : at{} {
        for (int c = 0; c < 256; ++c)
            at[c] = is_control(static_cast<unsigned char>(c)) || (escape_stops && c == escape);
    }
};
constexpr stop_table controls(false);
constexpr stop_table controls_and_escape(true);

// Each byte's index in a block.
constexpr byte_block byte_index = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// The stop bytes among a block's: the controls, with escape_stops also ESC.
template <bool escape_stops>
byte_block stops_in(byte_block g) {
    byte_block stop = (g == '\r') | (g == '\n') | (g == '\b') | (g == 7);
    if (escape_stops) stop |= (g == escape);
    return stop;
}

// The length of the run of glyphs at the start of from[0..n): up to the
// first control byte, and with escape_stops the first ESC. The text may be
// read from from[-before] to from[avail) (avail >= n), so that a short run
// in a longer text is scanned 16 bytes at a time too, and the last bytes of
// a text as the block that ends it. Every stop byte is below 28: a block
// without such a byte (all ordinary text) is passed with one compare.
template <bool escape_stops>
std::size_t glyphs_before_stop(const unsigned char* from, std::size_t n, std::size_t avail, std::size_t before) {
    std::size_t i = 0;
    while (i < n) {
        byte_block g;
        if (i + block_bytes > avail) {
            if (avail + before < block_bytes) {
                // A text shorter than a block: 8 bytes at a time while none
                // of them is below 28 (the test of each byte stays within
                // it), then one byte at a time.
                for (; i < n && i + 8 <= avail; i += 8) {
                    std::uint64_t w;
                    std::memcpy(&w, from + i, sizeof w);
                    constexpr std::uint64_t ones = 0x0101010101010101u;
                    if (((w - ones * 28) & ~w & (ones * 0x80)) != 0) break;
                }
                if (i >= n) return n;
                const auto& stops = escape_stops ? controls_and_escape : controls;
                while (i < n && !stops.at[from[i]]) ++i;
                return i;
            }
            // The block that ends the text; its bytes before from[i] are
            // not looked at.
            const std::ptrdiff_t start = static_cast<std::ptrdiff_t>(avail) - static_cast<std::ptrdiff_t>(block_bytes);
            std::memcpy(&g, from + start, sizeof g);  // start >= -before
            const auto skip = static_cast<unsigned char>(static_cast<std::ptrdiff_t>(i) - start);
            const std::size_t at = scan_detail::first_set(stops_in<escape_stops>(g) & byte_block(byte_index >= skip));
            return at < block_bytes ? std::min(static_cast<std::size_t>(start + static_cast<std::ptrdiff_t>(at)), n) : n;
        }
        std::memcpy(&g, from + i, sizeof g);
        if (scan_detail::first_set(g < 28) < block_bytes) {
            const std::size_t at = scan_detail::first_set(stops_in<escape_stops>(g));
            if (at < block_bytes) return std::min(i + at, n);
        }
        i += block_bytes;
    }
    return n;
}

// Eight glyphs from p as cells in attrs.
byte_block eight_cells(const unsigned char* p, byte_block attrs) {
    byte_block g{};
    std::memcpy(&g, p, 8);
    return low_cells(g, attrs);
}

// Writes n glyphs as cells in attr: 16 at a time, the last ones of a run of
// 16 or more as a block that overlaps the one before (its first cells get
// again what they already hold). A shorter run, where 16 bytes can be read
// and the row has 16 cells from out, is one block blended with the cells
// there (those after the run are written back as they are); otherwise 8 to
// 15 as two overlapping halves and fewer one cell at a time.
void put_glyphs(cell* out, const unsigned char* from, std::size_t n, std::uint8_t attr, std::size_t readable,
                std::size_t row_room) {
    if (n < block_bytes && readable >= block_bytes && row_room >= block_bytes) {
        byte_block g;
        std::memcpy(&g, from, sizeof g);
        const byte_block attrs = block_of(attr);
        const byte_block mine = byte_block(byte_index < static_cast<unsigned char>(n));
        const byte_block mine_low = __builtin_shufflevector(mine, mine, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7);
        const byte_block mine_high =
            __builtin_shufflevector(mine, mine, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14, 15, 15);
        byte_block old_low, old_high;
        std::memcpy(&old_low, out, sizeof old_low);
        std::memcpy(&old_high, out + 8, sizeof old_high);
        const byte_block low = (low_cells(g, attrs) & mine_low) | (old_low & ~mine_low);
        const byte_block high = (high_cells(g, attrs) & mine_high) | (old_high & ~mine_high);
        std::memcpy(out, &low, sizeof low);
        std::memcpy(out + 8, &high, sizeof high);
        return;
    }
    if (n < 8) {
        for (std::size_t k = 0; k < n; ++k) out[k] = cell{from[k], attr};
        return;
    }
    const byte_block attrs = block_of(attr);
    if (n < block_bytes) {
        const byte_block first = eight_cells(from, attrs);
        const byte_block last = eight_cells(from + n - 8, attrs);
        std::memcpy(out, &first, sizeof first);
        std::memcpy(out + n - 8, &last, sizeof last);
        return;
    }
    for (std::size_t k = 0;; k += block_bytes) {
        if (k + block_bytes > n) k = n - block_bytes;
        byte_block g;
        std::memcpy(&g, from + k, sizeof g);
        const byte_block low = low_cells(g, attrs);
        const byte_block high = high_cells(g, attrs);
        std::memcpy(out + k, &low, sizeof low);
        std::memcpy(out + k + 8, &high, sizeof high);
        if (k + block_bytes == n) return;
    }
}

// The teletype rules over bytes; with escape_stops, each ESC and the
// sequence after it go to on_escape instead. A write that draws nothing
// (no byte outside the sequences) leaves the cursor's visibility and the
// generation alone.
template <bool escape_stops>
[[gnu::flatten]] void write_text(std::string_view bytes, escape_handler on_escape, void* context) {
    const unsigned char* from = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    bool drawn = false;
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = from[i];
        if (escape_stops && c == escape) {
            ++i;
            i += on_escape(context, bytes.substr(i));
            continue;
        }
        drawn = true;
        if (!is_control(c)) {
            // A run of glyphs up to the window's right edge in one go: up
            // to a control byte, the end of the text or the edge.
            const int x = scr.x;
            const std::size_t room = x <= scr.right ? static_cast<std::size_t>(scr.right - x + 1) : 0;
            const std::size_t limit = std::min(n - i, room);
            const std::size_t run = glyphs_before_stop<escape_stops>(from + i, limit, n - i, i);
            put_glyphs(row_cells(scr.y) + (x - 1), from + i, run, scr.attr, n - i,
                       static_cast<std::size_t>(screen_columns - x + 1));
            scr.x = x + static_cast<int>(run);
            i += run;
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
    if (!drawn) return;
    scr.hidden = false;
    changed();
}
}  // namespace

void screen_write(std::string_view bytes) { write_text<false>(bytes, nullptr, nullptr); }

void screen_line_end() {
    scr.x = scr.left;
    line_feed();
    scr.hidden = false;
    changed();
}

void screen_write_with_escapes(std::string_view bytes, escape_handler on_escape, void* context) {
    write_text<true>(bytes, on_escape, context);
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
