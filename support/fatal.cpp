// The fatal exit. The messages name the parameter slots, which the fatal path
// expands with the rest of the message.
#include "support/fatal.h"

#include "platform/process.h"
#include "platform/sstr.h"
#include "support/files.h"
#include "support/numbers.h"
#include "support/report.h"
#include "support/slots.h"

void fatal_error(std::string_view message) {
    bstr<128> text = message;
    report_local_text("\x07\x07\r\n");
    sstr full = "Error: ";
    full += text;
    fatal_exit(full.view());
}

void open_failure(int code) {
    slots.param_3 = files.current_file_name;
    slots.param_5w = static_cast<std::uint16_t>(code);
    // A name that is no file says what it is, so that the sysop sees why.
    if (files.not_a_file) {
        sstr message = "[$5W$] Can't open: $3$ (";
        message += files.not_a_file;
        message += ")";
        fatal_error(message.view());
    }
    fatal_error("[$5W$] Can't open: $3$");
}

void fatal_exit(std::string_view message) {
    if (report.fatal) report.fatal(message);
    platform::exit_process(99);
}

void runtime_error_handler(int number, std::uint32_t address) {
    sstr text = "Runtime error: ";
    text += long_text(number);
    text += " PC=";
    text += hex4(static_cast<std::uint16_t>(address >> 16));
    text += ":";
    text += hex4(static_cast<std::uint16_t>(address & 0xFFFF));
    text.truncate(128);
    fatal_exit(text.view());
}
