#include "io/caller_terminal.h"

#include "host/call.h"
#include "io/serial.h"
#include "platform/line/line.h"

void caller_terminal_start() {
    if (call.local_flag || serial.port_number == 0 || !call.graphics_on) return;
    if (platform::line_detects_charset()) platform::line_detect_charset(charset_answer_wait_ms);
}

int caller_terminal_rows() { return call.local_flag || serial.port_number == 0 ? 0 : platform::line_caller_rows(); }
