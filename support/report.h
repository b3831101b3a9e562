// How the modules below io report what the caller, the sysop or the caller
// log should hear of: the file layer's failure reports on the trace output,
// the message base's notices, the fatal path. The layers that own the local
// screen, the caller's line, the caller log and the fatal path fill these in
// when the modules start; until then texts go nowhere and a fatal error ends
// the process with exit code 99 at once.
#pragma once

#include <string_view>

struct report_hooks {
    void (*local_screen)(std::string_view bytes) = nullptr;                // the local screen only, ANSI interpreted
    void (*caller_text)(std::string_view text) = nullptr;                  // text to the caller, as it stands
    void (*caller_line_end)() = nullptr;                                   // ends the caller's current line
    void (*caller_log_note)(std::string_view text, bool shown) = nullptr;  // a note, shown too when asked
    void (*fatal)(std::string_view message) = nullptr;                     // the fatal path; does not return
    void (*door_error)(std::string_view text) = nullptr;                   // a line of $door.err, as it stands
};
extern report_hooks report;

void report_local_text(std::string_view bytes);
void report_show_text(std::string_view text);
void report_show_line(std::string_view text);  // the text, then the end of the line
void report_new_line();
void report_note(std::string_view text, bool shown);
// A fault of a host file that the sysop must hear of, also where nobody
// watches the local screen: the text goes into $door.err (under the date,
// node and caller) once per call for each `fault` (the file and what
// failed); a repeat of the same fault is not written again.
void report_host_file_fault(std::string_view fault, std::string_view text);
// A new call: every fault may be written once again.
void report_faults_forget();
