// Reading the message base at the message cursor: the index entry, the
// header and the text of a message, and its read mark.
#pragma once

#include <string_view>

// One step of the message cursor in its direction.
void step_message_cursor();
void read_index_entry(bool include_killed);
void read_message_header(bool include_killed);
void read_message_text();
void classify_message();
void mark_message_read();
void rewrite_message_header();

// Line n (1-based) of the message line array.
std::string_view message_line_text(int n);
void set_message_line(int n, std::string_view text);
