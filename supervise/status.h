// The status line: the sysop's status bar on the local screen.
#pragma once

#include <cstdint>

struct status_state {
    int page_shown = 0;
    bool status_bar_shown = false;
    int conference_map_offset = 0;
};
extern status_state status;

void status_init();
void draw_status_line(int page);
void status_line_init();
void status_line_remove();
