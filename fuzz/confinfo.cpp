// The conference cache (CONFINFO) on arbitrary bytes, as a later call finds
// it: counting it and reading its records either works or ends the door
// through its fatal path (a record past the end), and the caller's record
// and the cache keep their bytes.
//
// Input: byte 0 is the caller's last conference, the rest is the cache.
#include "fuzz/host_fuzzing.h"
#include "host/conference.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) { return host_fuzzing::initialize(argc, argv); }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace host_fuzzing;
    if (size < 1) return 0;
    const std::string cache = file("CONFINFO");
    write_bytes(cache, data + 1, size - 1);
    start_door_on_system(john_doe);
    call.conference_cache_file = cache;
    if (!returns([] { build_conference_cache(); })) __builtin_trap();  // it exists: only counted
    const int highest = conference.highest_conference;
    if (static_cast<std::size_t>(highest + 1) != (size - 1) / sizeof(conference_record)) __builtin_trap();
    const int wanted = data[0];
    bool read = returns([wanted] { read_conference_record(static_cast<std::uint16_t>(wanted)); });
    if (read != (wanted <= highest)) __builtin_trap();
    std::string expected(reinterpret_cast<const char*>(data + 1), size - 1);
    if (read_bytes(cache) != expected) __builtin_trap();
    return 0;
}
