/*
 * Passes texts on to the hooks held in report, dropping a text whose hook is null; host file
 * faults also go through a set that filters out repeats.
 */
#include "support/report.h"

#include <set>
#include <string>

report_hooks report;

void report_local_text(std::string_view bytes) {
    if (report.local_screen) report.local_screen(bytes);
}

void report_show_text(std::string_view text) {
    if (report.caller_text) report.caller_text(text);
}

void report_show_line(std::string_view text) {
    report_show_text(text);
    report_new_line();
}

void report_new_line() {
    if (report.caller_line_end) report.caller_line_end();
}

void report_note(std::string_view text, bool shown) {
    if (report.caller_log_note) report.caller_log_note(text, shown);
}

namespace {
// The faults already written in this call.
std::set<std::string>& faults_written() {
    static std::set<std::string> written;
    return written;
}
}  // namespace

void report_host_file_fault(std::string_view fault, std::string_view text) {
    // Tested before the fault is recorded, so one raised while the hook is null can still be
    // written later.
    if (!report.door_error) return;
    // The key is fault alone: a repeat with a different text is dropped too.
    if (!faults_written().insert(std::string(fault)).second) return;
    report.door_error(text);
}

void report_faults_forget() { faults_written().clear(); }
