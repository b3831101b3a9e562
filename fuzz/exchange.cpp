// The PCBOARD.SYS check on arbitrary files: the door either refuses the file
// through its fatal path or accepts it, and then writes back exactly the
// bytes it read (apart from the conference word it sets).
#include <cstring>

#include "fuzz/host_fuzzing.h"
#include "host/exchange.h"
#include "host/users.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    return host_fuzzing::initialize(argc, argv, {.system = false});
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace host_fuzzing;
    const std::string sys = system_dir() + "/PCBOARD.SYS";
    write_bytes(sys, data, size);
    start_door();
    if (!returns([] { read_exchange_record(); })) return 0;

    std::string expected(reinterpret_cast<const char*>(data), size);
    users.rec.last_conference = size > 142 ? data[142] : 0;
    if (size > 143) expected[143] = 0;
    if (!returns([] { write_exchange_record(); })) __builtin_trap();
    if (read_bytes(sys) != expected) __builtin_trap();
    return 0;
}
