// Sysop chat, node status and the caller's mode toggles.
#pragma once

#include <string_view>

struct chat_state {
    bool chat_active = false;
    char last_status_written = 0;
    bool chat_requests_enabled = true;
    long last_chat_check = 0;
};
extern chat_state chat;

void chat_init();
void sysop_chat();
void set_node_status(char code);
void show_node_status();
void check_chat_requests();
void node_command();
void announce_mode(std::string_view text, bool on);

// The caller's mode commands of the mail command loop; each ends by
// announcing the new mode.
void expert_toggle();
void graphics_toggle();
void hotkey_toggle();
void autoscan_toggle();
void chat_availability();
