// The full-screen editor: its state, drawing and cursor movement, and its
// key loop.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Window rows beyond this are never drawn: a caller screen has at most 255
// rows and the window leaves 8 of them to the header, ruler and time line.
constexpr int visual_max_window = 247;

struct visual_state {
    int rows = 23;
    int window_lines = 15;
    int scroll_step = 12;
    int limit = 1;          // maximum lines for this run of the editor
    int cursor_line = 1;
    int cursor_column = 1;
    int top_line = 1;
    bool insert_mode = true;  // kept between uses within a run
    int last_minutes = -1;
    // What each window row shows now; "dashes" marks a row beyond the limit.
    std::string image[visual_max_window];
    bool dashes[visual_max_window] = {};
};
extern visual_state visual;

// Resets the editor state, insert mode included (the start of a run).
void visual_init();

// Drawing and movement.
void visual_position();
void visual_scroll(int d);
void visual_redraw_window();
void visual_full_redraw();
void visual_up();
void visual_down();
void visual_left();
void visual_right();
void visual_word_left();
void visual_word_right();
void visual_record_row();

// The full-screen editor on the message lines.
void visual_edit();
