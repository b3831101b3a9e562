// The line editor: entering, listing, editing, inserting and quoting lines,
// and its command menu.
#pragma once

#include <string_view>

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
