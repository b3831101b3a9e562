// Interim definitions: stand-ins that report what is not built yet. The module
// that owns io/prompts.h replaces them; delete this file when it lands.
#include "door/interim/interim.h"
#include "io/prompts.h"

// Weak definitions for the prompt interface, each ending the process with its own name on standard
// error. Parameters are ignored, so the reference arguments of functions such as ask_number are
// never filled in before the abort.
[[gnu::weak]] void prompts_init() { interim_missing("prompts_init"); }
[[gnu::weak]] bstr<128> get_word(sstr& line) { interim_missing("get_word"); }
[[gnu::weak]] void next_command_word() { interim_missing("next_command_word"); }
[[gnu::weak]] void push_back_word() { interim_missing("push_back_word"); }
[[gnu::weak]] void show_prompt(std::string_view prompt, std::string_view hint) { interim_missing("show_prompt"); }
[[gnu::weak]] void read_answer(int n) { interim_missing("read_answer"); }
[[gnu::weak]] void ask(std::string_view prompt, std::string_view hint) { interim_missing("ask"); }
[[gnu::weak]] void ask_transient(std::string_view prompt, std::string_view hint) { interim_missing("ask_transient"); }
[[gnu::weak]] void ask_none(std::string_view prompt) { interim_missing("ask_none"); }
[[gnu::weak]] void ask_with_none(std::string_view prompt, std::string_view hint) { interim_missing("ask_with_none"); }
[[gnu::weak]] void ask_number(std::string_view prompt, std::uint16_t& n) { interim_missing("ask_number"); }
[[gnu::weak]] void ask_number_byte(std::string_view prompt, std::uint8_t& n) { interim_missing("ask_number_byte"); }
[[gnu::weak]] void ask_yes_no(std::string_view prompt, bool default_yes) { interim_missing("ask_yes_no"); }
[[gnu::weak]] void ask_flag(std::string_view prompt, std::uint8_t& flags, std::uint8_t mask) { interim_missing("ask_flag"); }
// Whether this is reached depends on the caller's tests: show_message_text skips it while a
// capture is active, and message_visible skips it when the search text is empty.
[[gnu::weak]] bool page_check() { interim_missing("page_check"); }
[[gnu::weak]] void press_enter() { interim_missing("press_enter"); }
[[gnu::weak]] void end_of_page_pause() { interim_missing("end_of_page_pause"); }
[[gnu::weak]] void force_page_break() { interim_missing("force_page_break"); }
[[gnu::weak]] bool check_security(char command) { interim_missing("check_security"); }
[[gnu::weak]] void select_command(char command) { interim_missing("select_command"); }
// Weak storage shared by every file that uses prompts. door_main writes pending_command here
// before it calls run_mail_commands, and that write alone does not abort.
[[gnu::weak]] prompts_state prompts;
