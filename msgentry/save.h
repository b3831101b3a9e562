// Saving a message: its text built from the lines, stored under the base
// lock; and the editing of a stored message and its header.
#pragma once

#include <string_view>

void save_message(int kind);
void build_message_text(int kind);
void rewrite_message_text();
void edit_stored_message();
void edit_stored_header();
void edit_header_field(std::string_view label, char* field, int width, bool upper);
