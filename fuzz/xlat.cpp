// A command translation file (QNLXENTR, QNLXMAIL, QNLXMORE) on arbitrary
// bytes: the caller's answer line passes through it as at the message
// entry prompt. It never ends the door, and what it leaves is one answer
// line within its length. A DISP- translation shows a file, through the
// file-security list, as the door does.
//
// Input: byte 0 the caller's security level, byte 1 how many bytes of what
// follows are the answer typed, then the answer, then the file.
#include "display/display.h"
#include "fuzz/host_fuzzing.h"
#include "fuzz/key_fuzzing.h"
#include "host/hostcfg.h"
#include "host/users.h"
#include "io/prompts.h"
#include "support/trace.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    host_fuzzing::initialize(argc, argv);
    host_fuzzing::write_string(host_fuzzing::file("FSEC"), ",*.*,0,FREE\r\n");
    host_fuzzing::write_string(host_fuzzing::file("NEWS"), "News of the day.\r\n");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace host_fuzzing;
    if (size < 2) return 0;
    const std::size_t typed = data[1] < size - 2 ? data[1] : size - 2;
    write_bytes(file("QNLXENTR"), data + 2 + typed, size - 2 - typed);
    key_fuzzing::start_call(".");
    if (!returns([] { read_host_config(); })) __builtin_trap();
    users.current_security = data[0];
    users.rec.page_length = 0;
    trace.trace_file_open = (data[0] & 1) != 0;  // the translation's trace line, to the screen
    prompts.pending_command = std::string_view(reinterpret_cast<const char*>(data + 2), typed);
    if (!returns([] { xlat("QNLXENTR"); }, true)) __builtin_trap();
    trace.trace_file_open = false;
    if (prompts.pending_command.size() > 255 || prompts.command_word.size() > 128) __builtin_trap();
    return 0;
}
