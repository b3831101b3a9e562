// The caller log: lines cut or padded to 62 characters, and notes.
#pragma once

#include <cstdint>
#include <string_view>

// Makes the caller log the notes of the layers below.
void caller_log_init();
void log_caller(std::string_view text);
void log_note(std::string_view text, bool shown);
