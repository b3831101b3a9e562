// Prompts, paging and the command security check.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/sstr.h"

struct prompts_state {
    sstr pending_command;
    bstr<128> command_word;
    std::int16_t command_number = 0;
    bool flag_option = false;
    char current_command = '0';
};
extern prompts_state prompts;

// Help files and the translation of commands belong to the display layer
// above, which fills these when the modules start; the "More:" and
// "Press (Enter)" questions use them.
struct prompt_files {
    void (*show_help)(std::string_view name) = nullptr;
    void (*translate)(std::string_view file_name) = nullptr;
};
extern prompt_files prompt_file_hooks;

void prompts_init();
bstr<128> get_word(sstr& line);
void next_command_word();
void push_back_word();
void show_prompt(std::string_view prompt, std::string_view hint);
void read_answer(int n);
void ask(std::string_view prompt, std::string_view hint);
void ask_transient(std::string_view prompt, std::string_view hint);
void ask_none(std::string_view prompt);
void ask_with_none(std::string_view prompt, std::string_view hint);
void ask_number(std::string_view prompt, std::uint16_t& n);
void ask_number_byte(std::string_view prompt, std::uint8_t& n);
void ask_yes_no(std::string_view prompt, bool default_yes);
void ask_flag(std::string_view prompt, std::uint8_t& flags, std::uint8_t mask);
bool page_check();
void press_enter();
void end_of_page_pause();
void force_page_break();
bool check_security(char command);
void select_command(char command);
// The caller's time in yellow brackets before a prompt: time left, and with
// `with_used` the time used too.
void show_time_status(bool with_used);
