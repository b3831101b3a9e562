// The host's conference file (CNAMES) on arbitrary bytes, as the comment
// builds the conference cache from it: the build finishes, or ends the door
// for a file without a conference and leaves no cache; the cache holds whole
// records and no more than the door keeps, and every record it counts can
// be read back.
#include <cstdio>

#include "fuzz/host_fuzzing.h"
#include "host/conference.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) { return host_fuzzing::initialize(argc, argv); }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace host_fuzzing;
    write_bytes(file("CNAMES"), data, size);
    const std::string cache = file("CONFINFO");
    std::remove(cache.c_str());
    start_door_on_system();
    call.conference_cache_file = cache;
    // The file opens: the build ends the door only for a file without a
    // conference, and then leaves no cache behind.
    if (!returns([] { build_conference_cache(); })) {
        if (is_regular(cache)) __builtin_trap();
        if (read_bytes("$door.err").find("NO CONFERENCE IN FN=CNAMES") == std::string::npos) __builtin_trap();
        return 0;
    }
    const int highest = conference.highest_conference;
    if (highest < 0 || highest > 130) __builtin_trap();
    if (read_bytes(cache).size() != static_cast<std::size_t>(highest + 1) * sizeof(conference_record)) __builtin_trap();
    for (int n = 0; n <= highest; ++n) {
        if (!returns([n] { read_conference_record(static_cast<std::uint16_t>(n)); })) __builtin_trap();
        if (conference.rec.name[0] > 10 || conference.rec.x_flag > 1) __builtin_trap();
    }
    // Built once: the next call counts the same cache.
    if (!returns([] { build_conference_cache(); })) __builtin_trap();
    if (conference.highest_conference != highest) __builtin_trap();
    return 0;
}
