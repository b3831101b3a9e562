// The sysop's heavier interventions: DOS shell, lock-out, disconnect, and the
// user-record editor.
#pragma once

#include <cstdint>

struct user_record;

void dos_shell();
void lock_out();
void disconnect();
void edit_user_record(user_record& user, std::uint8_t* extuser_image, std::int16_t editor_level);
