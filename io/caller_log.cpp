// The caller log, shared by every node of the host.
#include "io/caller_log.h"

#include "host/call.h"
#include "host/exchange.h"
#include "host/hostcfg.h"
#include "io/macros.h"
#include "io/output.h"
#include "platform/process.h"
#include "platform/sstr.h"
#include "support/report.h"

// Sends text and CR LF to the caller-log printer; a time-out switches both
// printer switches off.
static void print_log_line(std::string_view text) {
    sstr line = text;
    line += "\r\n";
    if (!print_text(hostcfg.printer_port, line.view())) {
        exchange.rec.printer_on.set(" 0");
        output.printer_echo = false;
    }
}

namespace {

// Writes the heading and `line` to $door.err; false when the file could
// not take them. Never for the lines of $door.err's own faults: a report
// that comes while it writes is not written again.
bool append_door_error(std::string_view line) {
    static bool writing = false;
    if (writing) return false;
    writing = true;
    sstr heading = door_error_heading();
    text_stream err;
    assign_text_file(err, "$door.err");
    bool ok = text_append(err) == 0;
    if (ok) {
        try {
            text_write_line(err, heading.view());
            text_write_line(err, line);
            text_close(err);
        } catch (const platform::runtime_fault&) {
            text_close(err);
            ok = false;
        }
    }
    writing = false;
    return ok;
}

// A host file's fault as the file layer reported it; the text is the
// report's own (a file name is never read as macros).
void log_host_file_fault(std::string_view text) {
    std::string line = text.empty() || text.front() != ' ' ? " " : "";
    line += text;
    append_door_error(line);
}

}  // namespace

void caller_log_init() {
    report.caller_log_note = log_note;
    report.door_error = log_host_file_fault;
}

void log_caller(std::string_view argument) {
    sstr text = argument;
    expand_macros(text);
    if (exchange.rec.printer_on.b[0] == '-' && hostcfg.printer_port != 0) print_log_line(text.view());
    if (!call.caller_log_name.present() || call.caller_log_name.view().empty()) return;
    text_stream log;
    assign_text_file(log, sstr(call.caller_log_name.view()).c_str());
    bool written = text_append(log) == 0;
    // A full disk loses the line; the call goes on, and $door.err says so
    // once (a short write on a filling disk has no DOS error to report).
    if (written) {
        try {
            text_write_line(log, pad_right(text.view(), 62).view());
            text_close(log);
        } catch (const platform::runtime_fault&) {
            text_close(log);
            written = false;
        }
    }
    if (!written) {
        sstr fault = "caller log|";
        fault += call.caller_log_name.view();
        sstr what = "Caller log cannot be written: ";
        what += call.caller_log_name.view();
        what += " (its lines of this call are lost)";
        report_host_file_fault(fault.view(), what.view());
    }
}

void log_note(std::string_view argument, bool shown) {
    bstr<128> text = argument;
    if (shown) {
        sstr line = "$WHITE$";
        line += text;
        show_expanded_line(line.view());
    }
    sstr indented = "      ";
    indented += text;
    log_caller(indented.view());
}

sstr door_error_heading() {
    sstr heading = "@SYSDATE@ @SYSTIME@ ($NODE$) @USER@ in ";
    heading += call.program_name;
    heading += " ";
    heading += call.runtime_version;
    expand_macros(heading);
    return heading;
}

void log_door_error(std::string_view argument) {
    sstr heading = door_error_heading();
    sstr line = " ";
    line += argument;
    expand_macros(line);

    text_stream err;
    assign_text_file(err, "$door.err");
    if (text_append(err) != 0) return;
    try {
        text_write_line(err, heading.view());
        text_write_line(err, line.view());
        text_close(err);
    } catch (const platform::runtime_fault&) {
        text_close(err);
    }
}
