// Text helpers of the door's short strings, and heap strings: an owned short
// string of exactly its length, or none.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/sstr.h"

void upper_case(sstr& s);
void upper_case(path_text& s);
sstr upper_cased(std::string_view s);
void trim_right(sstr& s);   // removes trailing codes 0..32
void trim_left(sstr& s);
sstr trimmed_right(std::string_view s);
sstr pad_right(std::string_view s, int n);  // left-justify in n (n at most 80), cut to n
sstr pad_left(std::string_view s, int n);   // right-justify, never cut
int char_pos(char c, std::string_view s);   // 1-based, 0 when absent
void replace_all(sstr& s, std::string_view find, std::string_view repl);  // at most 10 replacements
bool env_is_on(const char* name);           // the environment switch reads "ON" in any case

struct heap_string {
    char* p = nullptr;  // length byte then the bytes
    bool present() const { return p != nullptr; }
    std::string_view view() const;
};
void savestr(heap_string& h, std::string_view s);
void freestr(heap_string& h);
void appendstr(heap_string& h, std::string_view s);
