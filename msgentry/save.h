// Saving a message: its text built from the lines, stored under the base
// lock; and the editing of a stored message and its header.
#pragma once

#include <string_view>

// True when the message is stored (or was empty and needs no storing);
// false when it could not be: the caller has been told why, the fault is in
// the caller log and $door.err, and the lines are as they were, for the
// message entry prompt to offer S)ave again or A)bort.
bool save_message(int kind);
void build_message_text(int kind);
void rewrite_message_text();
void edit_stored_message();
void edit_stored_header();
void edit_header_field(std::string_view label, char* field, int width, bool upper);
