// Sysop chat, the node status file and the chat requests of other nodes.
#pragma once

#include <string_view>

struct chat_state {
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
