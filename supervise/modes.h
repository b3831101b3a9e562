// The caller's personal mode commands of the mail command loop.
#pragma once

void expert_toggle();
void graphics_toggle();
void hotkey_toggle();
void autoscan_toggle();
void snoop_toggle();
void chat_availability();
