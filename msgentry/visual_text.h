// The full-screen editor's changes to the message line array.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

std::string visual_line(int n);
void visual_set_line(int n, std::string_view text);
void visual_type(std::uint8_t c);
void visual_enter();
bool visual_split();
void visual_join();
void visual_delete_char();
void visual_delete_word();
void visual_delete_line();
int visual_reformat(int start);
void visual_word_wrap();
