// The door's own start-up on an arbitrary PCBOARD.DAT and DOOR.CFG: it
// reads PCBOARD.SYS, PCBOARD.DAT, the driver line and the caller's USERS
// record, opens the line and draws the status line. It either ends through
// the fatal path (a file too short, a port that is not there) or comes up
// with settings that hold no end-of-file marker, and the main program then
// reads DOOR.CFG in full.
//
// Input: byte 0 is the length of DOOR.CFG, which follows; the rest is
// PCBOARD.DAT.
#include "door/door.h"
#include "fuzz/host_fuzzing.h"
#include "host/hostcfg.h"

namespace {
bool has_marker(const heap_string& h) { return h.view().find('\x1A') != std::string_view::npos; }
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    return host_fuzzing::initialize(argc, argv, {.caller_line = true});
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace host_fuzzing;
    if (size < 1) return 0;
    const std::size_t config = data[0] < size - 1 ? data[0] : size - 1;
    write_bytes(file("DOOR.CFG"), data + 1, config);
    write_bytes(file("PCBOARD.DAT"), data + 1 + config, size - 1 - config);
    if (!door_starts()) return 0;
    for (const heap_string* h : {&hostcfg.sysop_name, &hostcfg.users_file, &hostcfg.caller_log,
                                 &hostcfg.conference_file, &hostcfg.node_number, &hostcfg.board_name})
        if (has_marker(*h)) __builtin_trap();
    for (const heap_string& h : hostcfg.sysop_macros)
        if (has_marker(h)) __builtin_trap();
    if (hostcfg.default_colour.view().find('\x1A') != std::string_view::npos) __builtin_trap();
    if (hostcfg.archive_extension.view().find('\x1A') != std::string_view::npos) __builtin_trap();
    if (hostcfg.port_number > 9) __builtin_trap();
    if (!returns([] { read_door_config(); })) __builtin_trap();
    return 0;
}
