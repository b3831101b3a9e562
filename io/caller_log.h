// The caller log: lines cut or padded to 62 characters, and notes; and the
// door's error log $door.err in the starting directory.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/sstr.h"

// Makes the caller log the notes of the layers below.
void caller_log_init();
void log_caller(std::string_view text);
void log_note(std::string_view text, bool shown);
// Two lines in $door.err: the date, time, node, caller and program, then
// the text (macros expanded) after one blank. A disk that cannot take them
// loses them; nothing else happens.
void log_door_error(std::string_view text);
// The first of those lines, also the heading of the fatal report.
sstr door_error_heading();
