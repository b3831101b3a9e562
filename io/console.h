// The caller-side screen sequences and the local console with its ANSI
// interpreter.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/sstr.h"

struct ansi_interpreter {
    bool in_sequence = false;
    std::uint8_t params[10] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    int count = 0;
    std::uint8_t number = 0;
    bool has_digits = false;
};

struct console_state {
    bool use_bios = false;             // the direct-video decision (no effect on this platform)
    int caller_rows = 23;
    ansi_interpreter ansi;
    int foreground = 7;                // interpreter colours 0..7
    int background = 0;
    int saved_column = 1, saved_row = 1;
    std::uint8_t saved_attribute = 0x07;
    bool cursor_moved = false;
    bstr<30> current_colour;
    bstr<12> colour_words[9];          // entry 0 unused: word 0 is the host's default colour
};
extern console_state console;

// The console start-up, right after the screen's own (the sysop terminal
// attached, the keyboard reset): decides use_bios from PCB and
// OVCRT, takes the rows (screen_bios_rows, or 25 through the BIOS), sets up
// the screen and the full-screen window.
void console_init();

// Caller-side sequence builders.
void position_cursor(int column, int row);
void clear_screen();
void clear_to_end_of_line();
bstr<30> colour_sequence(std::string_view params);
bstr<20> colour_word(int k);
void emit_default_colour();
bstr<30> attribute_sequence(std::string_view code);  // "@X" b f

// Local console output: bytes with ANSI sequences, interpreted onto the screen.
void console_write(std::string_view bytes);
void ansi_feed(ansi_interpreter& st, std::string_view bytes);  // the interpreter itself

// Thin wrappers used by the status line and the editors.
bool local_key_waiting();
std::uint8_t read_local_key();  // never waits: 0 when no key is waiting
void console_full_window();
void console_window_height(int n);
void console_goto(int column, int row);
int console_where_x();
int console_where_y();
void console_clear_window();
void console_clear_eol();
void console_hide_cursor();
void console_set_attr(std::uint8_t attr);
std::uint8_t console_attr();
// Text colour 0-15, above 15 also blinking; background 0-7 (8-15 taken as 0-7).
void console_text_colour(int colour);
void console_text_background(int colour);
void console_save_attribute();
void console_restore_attribute();
// To the local screen only (never the caller, current_line untouched), through
// the ANSI interpreter; colour words and macros are not expanded.
void console_local_text(std::string_view bytes);
