#include "support/report.h"

report_hooks report;

void report_local_text(std::string_view bytes) {
    if (report.local_text) report.local_text(bytes);
}

void report_show_text(std::string_view text) {
    if (report.show_text) report.show_text(text);
}

void report_show_line(std::string_view text) {
    report_show_text(text);
    report_new_line();
}

void report_new_line() {
    if (report.new_line) report.new_line();
}

void report_note(std::string_view text, bool shown) {
    if (report.note) report.note(text, shown);
}
