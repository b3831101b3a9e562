/*
 * Passes each report through the shared hook table, testing the pointer first, so callers may
 * report before a hook is set.
 */
#include "support/report.h"

report_hooks report;

void report_local_text(std::string_view bytes) {
    if (report.local_screen) report.local_screen(bytes);
}

void report_show_text(std::string_view text) {
    if (report.caller_text) report.caller_text(text);
}

void report_show_line(std::string_view text) {
    // The two hooks are tested separately, so either can act alone.
    report_show_text(text);
    report_new_line();
}

void report_new_line() {
    if (report.caller_line_end) report.caller_line_end();
}

void report_note(std::string_view text, bool shown) {
    if (report.caller_log_note) report.caller_log_note(text, shown);
}
