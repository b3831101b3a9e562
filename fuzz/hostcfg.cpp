// The PCBOARD.DAT reader on arbitrary files: it always finishes, and the
// values it derives stay within their bounds.
#include "fuzz/host_fuzzing.h"
#include "host/hostcfg.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    host_fuzzing::absolute_arguments(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace host_fuzzing;
    write_bytes(system_dir() + "/PCBOARD.DAT", data, size);
    start_door();
    if (!returns([] { read_host_config(); })) __builtin_trap();  // the file exists: never fatal
    if (hostcfg.port_number > 9) __builtin_trap();
    if (hostcfg.default_colour.size() > 12) __builtin_trap();
    return 0;
}
