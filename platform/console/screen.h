// The local text screen: 80 columns by caller_rows + 2 rows of cells.
//
// This is the door's video memory. Writes interpret CR, LF, BS and BEL as a
// PC text screen does, wrap at the right edge of the window and scroll the
// window. Coordinates are 1-based; cursor operations are relative to the
// current window, cell() takes absolute screen coordinates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform {

struct cell {
    std::uint8_t ch;    // CP437 byte
    std::uint8_t attr;  // PC text attribute: low nibble foreground, bits 4-6 background, bit 7 blink
};

constexpr int screen_columns = 80;
constexpr int max_screen_rows = 100;

// Sets up an empty screen of `rows` rows (clamped to 4..max_screen_rows),
// full-screen window, attribute 07h, cursor at 1,1.
void screen_init(int rows);
int screen_rows();

// The row count the video BIOS would report: DOOR_ROWS, else the sysop
// terminal's height, else 25.
int screen_bios_rows();

// Sets the text window (absolute, clamped to the screen) and puts the cursor
// in its top left corner; a window with left > right or top > bottom is
// refused and nothing changes.
void screen_window(int left, int top, int right, int bottom);
int window_left();
int window_top();
int window_right();
int window_bottom();

void screen_goto(int column, int row);  // window-relative; 0 or less becomes 1; clamped to the window
int screen_where_x();                    // window-relative column
int screen_where_y();                    // window-relative row
// Moves the visible cursor below the last row. The logical cursor goes on
// moving as before; the visible one shows again with the next write. (The
// status line hides it while the local display is off and then restores the
// cursor position: the blank screen keeps no cursor.)
void screen_hide_cursor();
bool screen_cursor_hidden();

void screen_set_attr(std::uint8_t attr);
std::uint8_t screen_attr();

void screen_clear_window();
void screen_clear_eol();
// Writes bytes at the cursor with PC teletype rules; BEL rings the terminal.
void screen_write(std::string_view bytes);
// The same as screen_write("\r\n"), the line end of every line of output.
void screen_line_end();
// The same for the text around escape sequences, for the ANSI interpreter:
// at each ESC (0x1B), the bytes after it go to on_escape, which runs the
// sequence they start and returns how many of them it took (all of them
// when the sequence goes on in the next write); the write goes on after
// them. Nothing is drawn of an ESC or its sequence.
using escape_handler = std::size_t (*)(void* context, std::string_view after_escape);
void screen_write_with_escapes(std::string_view bytes, escape_handler on_escape, void* context);

const cell& screen_cell(int column, int row);  // absolute, 1-based
// The text of an absolute row (80 CP437 bytes), for tests.
std::string_view screen_row_text(int row);

// Bumped on every change; the terminal mirror compares it to skip idle flushes.
std::uint64_t screen_generation();
// Number of BEL characters written so far (the mirror sends them).
std::uint32_t screen_bells();

}  // namespace platform
