// DOOR.CFG on arbitrary bytes, read as the door reads it: its first line by
// the start-up (the serial driver), all three by the main program (driver,
// display file, options). A file that is there never ends the door; each
// line is cut to its length, and the driver line alone picks the driver.
#include "door/door.h"
#include "fuzz/host_fuzzing.h"
#include "io/serial.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    return host_fuzzing::initialize(argc, argv, {.caller_line = true});
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace host_fuzzing;
    write_bytes(file("DOOR.CFG"), data, size);
    if (!door_starts()) __builtin_trap();
    // The driver line, upper-cased: I or H first picks the direct UART driver.
    const char first = call.door_config_line1.front();
    if (serial.bios_driver == (first == 'I' || first == 'H')) __builtin_trap();
    if (!returns([] { read_door_config(); })) __builtin_trap();
    if (door.driver_line.size() > 64 || door.display_file_name.size() > 64) __builtin_trap();
    return 0;
}
