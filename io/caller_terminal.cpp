#include "io/caller_terminal.h"

#include "host/call.h"
#include "host/users.h"
#include "io/serial.h"
#include "platform/line/line.h"

void caller_terminal_start() {
    if (call.local_flag || serial.port_number == 0 || !call.graphics_on) return;
    if (platform::line_detects_charset()) platform::line_detect_charset(charset_answer_wait_ms);
}

int caller_terminal_rows() { return call.local_flag || serial.port_number == 0 ? 0 : platform::line_caller_rows(); }

int caller_page_length() {
    const int record = users.rec.page_length;
    const int rows = caller_terminal_rows();
    // Paging turned off (a page length of 5 or less) stays off; a terminal
    // that told its height pages at it: its rows less the "More:" prompt's
    // and the line above it, as 23 lines are a page of a 25-row screen.
    if (record <= 5 || rows < 8) return record;
    return rows - 2;
}
