// Message entry: the header prompts, the line editor and the save.
#pragma once

#include <cstdint>
#include <string_view>

#include "lifecycle/users.h"
#include "platform/sstr.h"

enum entry_kind { ENTRY_MESSAGE = 0, ENTRY_REPLY = 1, ENTRY_REPLY_KEEP = 2, ENTRY_COMMENT = 3, ENTRY_COPY = 4 };

struct entry_state {
    int kind = ENTRY_MESSAGE;
    bool protect_allowed = false;
    user_record addressee;
    int max_lines = 0;
    int insert_position = 1;
    int captured_count = 0;   // messages captured into the quote file in this mail run
};
extern entry_state entry;

void entry_init();

// Header entry: on return the subject's first character is a blank when the
// entry was abandoned.
void enter_message_header(int kind);

// The line editor.
void message_entry(int kind);
void enter_lines();
void list_lines();
void edit_line();
void delete_line();
void insert_line();
void insert_text(std::string_view text);
void quote_lines();
void show_quote_source();
void recount_lines();
void line_label(int n);
void ruler();

// Saving.
void save_message(int kind);
void build_message_text(int kind);
void rewrite_message_text();
void edit_stored_message();
void edit_stored_header();
void edit_header_field(std::string_view label, char* field, int width, bool upper);

// The full-screen editor on the same lines.
void visual_edit();
