// The trace output: reports and trace lines go to the local screen, or to
// the trace file while it is open, which then also receives the transcript.
#include "support/trace.h"

#include "platform/dos/dos.h"
#include "platform/process.h"
#include "platform/sstr.h"
#include "support/files.h"
#include "support/report.h"

trace_state trace;

void trace_init() {
    // A file left open by an earlier run of the initialisation is let go
    // without writing: its buffered text belongs to that run.
    if (trace.file.handle >= 0) dos_close(trace.file.handle);
    trace.file = text_stream{};
    trace.trace_file_open = false;
    trace.trace_file_name.clear();  // start-up names the file
    trace.trace_on = platform::env("QNLDEBUG") == "ON";
}

static bool writing_to_file() { return trace.trace_file_open && trace.file.mode == TEXT_OUTPUT; }

// A failed write of the trace file is a run-time fault. The file is given up
// first, so that the fault's own report reaches the screen instead of
// failing on the same file again.
static void write_file(std::string_view text, bool line_end) {
    try {
        text_write(trace.file, text);
        if (line_end) text_write(trace.file, "\r\n");
    } catch (const platform::runtime_fault&) {
        dos_close(trace.file.handle);
        trace.file = text_stream{};
        trace.trace_on = false;
        trace.trace_file_open = false;
        throw;
    }
}

void open_trace_file() {
    if (writing_to_file()) close_trace_file();
    assign_text_file(trace.file, trace.trace_file_name.c_str());
    bool ok = text_append(trace.file) == 0;
    trace.trace_on = ok;
    trace.trace_file_open = ok;
}

void close_trace_file() {
    if (!trace.trace_file_open && trace.file.mode == TEXT_CLOSED) return;
    trace.trace_on = false;
    trace.trace_file_open = false;
    text_close(trace.file);
}

void trace_line(std::string_view line) {
    if (writing_to_file()) {
        write_file(line, true);
        return;
    }
    std::string text(line);
    text += "\r\n";
    report_local_text(text);
}

void trace_text(std::string_view text) {
    if (writing_to_file()) write_file(text, false);
}
