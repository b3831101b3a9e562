// Display files, help topics and command translation.
#pragma once

#include <string_view>

void DISPLAY_FILE(std::string_view base_name, int mode);
void show_display_file(std::string_view name);
void show_help_file(std::string_view name);
void xlat(std::string_view file_name);
void read_and_xlat(std::string_view file_name);
void disp_request(std::string_view name);
