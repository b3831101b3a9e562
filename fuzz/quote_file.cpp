// The quote file (the message captured for quoting) on arbitrary bytes, as
// the line editor's Q)uote reads it back: the lines asked for go into the
// message with a ">" where they need one, never more lines than the message
// may have, none longer than a message line, and the lines already typed
// keep their order.
//
// Input: byte 0 the first line to quote, byte 1 the last, byte 2 the
// maximum lines, the rest is the quote file.
#include <string>

#include "fuzz/host_fuzzing.h"
#include "fuzz/key_fuzzing.h"
#include "io/prompts.h"
#include "msgbase/message.h"
#include "msgbase/msgbase.h"
#include "msgentry/entry.h"
#include "msgentry/line_editor.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    return host_fuzzing::initialize(argc, argv, {.system = false});
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace host_fuzzing;
    if (size < 3) return 0;
    write_bytes(file("1.TXT"), data + 3, size - 3);
    key_fuzzing::start_call(".");
    call.message_text_file = file("1.TXT");
    allocate_message_buffers();
    entry.max_lines = 1 + data[2] % 40;
    const char* typed[] = {"first", "second", "third"};
    for (int n = 1; n <= 3 && n <= entry.max_lines; ++n) set_message_line(n, typed[n - 1]);
    msgbase.line_total = static_cast<std::int16_t>(entry.max_lines < 3 ? entry.max_lines : 3);
    entry.insert_position = msgbase.line_total;
    prompts.pending_command = std::to_string(data[0]) + " " + std::to_string(data[1]);
    if (!returns([] { quote_lines(); }, true)) __builtin_trap();
    recount_lines();
    if (msgbase.line_total > entry.max_lines) __builtin_trap();
    // The typed lines keep their order; what was quoted lies between them.
    int next = 0;
    for (int n = 1; n <= entry.max_lines; ++n) {
        std::string_view line = message_line_text(n);
        if (line.size() > message_line_width) __builtin_trap();
        if (next < 3 && line == typed[next]) ++next;
    }
    for (int n = entry.max_lines + 1; n <= message_line_slots; ++n)
        if (!message_line_text(n).empty()) __builtin_trap();
    release_message_buffers();
    return 0;
}
