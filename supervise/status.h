// Sysop console keys and the status line.
#pragma once

#include <cstdint>

struct status_state {
    int page_shown = 0;
    bool status_bar_shown = false;
    int conference_map_offset = 0;
};
extern status_state status;

void status_init();
void sysop_key();
void handle_sysop_key(std::uint8_t scan_code);
void draw_status_line(int page);
void status_line_init();
void status_line_remove();
