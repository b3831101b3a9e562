// Debug trace: the trace output (local screen, or the trace file while open).
#pragma once

#include <string_view>

#include "platform/sstr.h"
#include "support/text_files.h"

struct trace_state {
    bool trace_on = false;
    bool trace_file_open = false;
    path_text trace_file_name;
    text_stream file;
};
extern trace_state trace;

void trace_init();             // QNLDEBUG exactly "ON"
void open_trace_file();
void close_trace_file();
void trace_line(std::string_view line);  // one line (CR LF added) to the trace output
void trace_text(std::string_view text);  // text to the trace file (transcript), no line end
