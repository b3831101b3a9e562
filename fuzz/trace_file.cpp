// The trace file (named by CAPFILE, else DEBUG.OUT) on arbitrary bytes, as
// the door finds it when it opens it for appending: the new lines go after
// the text, in place of the end-of-file mark of its last 128-byte block and
// whatever followed the mark; nothing before that changes.
#include "fuzz/host_fuzzing.h"
#include "support/trace.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    return host_fuzzing::initialize(argc, argv, {.system = false});
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace host_fuzzing;
    const std::string path = file("DEBUG.OUT");
    const std::string before(reinterpret_cast<const char*>(data), size);
    write_string(path, before);
    start_door();
    trace.trace_file_name = "DEBUG.OUT";
    if (!returns([] {
            open_trace_file();
            trace_line("first line");
            trace_text("a transcript ");
            trace_line("second line");
            close_trace_file();
        }))
        __builtin_trap();
    // Where the text of the old file ends: its first Ctrl-Z in the last block.
    std::size_t keep = before.size();
    if (!before.empty()) {
        std::size_t block = (before.size() - 1) / 128 * 128;
        std::size_t z = before.find('\x1A', block);
        if (z != std::string::npos) keep = z;
    }
    const std::string expected = before.substr(0, keep) + "first line\r\na transcript second line\r\n";
    if (read_bytes(path) != expected) __builtin_trap();
    return 0;
}
