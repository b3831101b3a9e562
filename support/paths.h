// DOS paths and names as the door joins and splits them (results cut to 50).
#pragma once

#include <string_view>

#include "platform/sstr.h"

path_text file_name_part(std::string_view path);
path_text directory_part(std::string_view path);
path_text path_join(std::string_view dir, std::string_view name);
path_text path_concat(std::string_view dir, std::string_view name, std::string_view ext);
bool wildcard_match(std::string_view pattern, std::string_view name);
