// The caller log and the typed-character filter.
#pragma once

#include <cstdint>
#include <string_view>

void log_caller(std::string_view text);
void log_note(std::string_view text, bool shown);
std::uint8_t filter_input_char(std::uint8_t c);
