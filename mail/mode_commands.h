// The caller's mode commands of the mail command loop and the node command.
#pragma once

#include <string_view>

// Logs the mode's new state and shows it: text and " ON" or " OFF".
void announce_mode(std::string_view text, bool on);
void expert_toggle();
void graphics_toggle();
void hotkey_toggle();
void autoscan_toggle();
void chat_availability();
// The node command: chat availability, or the status of every node.
void node_command();
