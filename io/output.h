// The output pipeline: every character the door shows passes through emit_text.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/sstr.h"
#include "support/text_files.h"

struct output_state {
    std::int16_t line_count = 0;
    sstr current_line;
    sstr typeahead;
    bool capture_active = false;
    text_stream capture_file;
    bool printer_echo = false;
    bool sysop_keys_enabled = true;
};
extern output_state output;

void output_init();
void emit_text(std::string_view text);
void emit_char(char c);
void show_text(std::string_view text);
void show_expanded(std::string_view text);
void show_line(std::string_view text);
void show_expanded_line(std::string_view text);
void new_line();
// emit_text of the text, then new_line; the caller's line gets the text and
// its line end in one piece.
void show_line_with_end(std::string_view text);
void beep();
void show_spaces(std::uint8_t n);
void show_space();
void clear_line(std::uint8_t extra);
void cancel_output();
// A ruler of `width` dashes, in brackets after `indent` blanks (none when
// indent is negative), in white, then the colour back to yellow.
void show_ruler(int indent, int width);
// Prints text on printer port `port` (1-based) through the printer service;
// false when the printer reported a time-out.
bool print_text(int port, std::string_view text);
