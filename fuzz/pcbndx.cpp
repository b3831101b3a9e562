// A PCBNDX name index on arbitrary bytes: looking a name up gives a blank
// record (not found) or one of the USERS records, or ends the door through
// its fatal path when the index points past the end of USERS.
//
// Input: byte 0 chooses the name looked up (its first letter picks the
// index file), the rest is that index file.
#include <cstring>

#include "fuzz/host_fuzzing.h"
#include "host/users.h"

namespace {
const char* const names[] = {"SYSOP", "JOHN DOE", "MARY SMITH", "SAM NOBODY"};
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) { return host_fuzzing::initialize(argc, argv); }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace host_fuzzing;
    if (size < 1) return 0;
    const std::string name = names[data[0] % 4];
    const std::string index = file(std::string("PCBNDX.") + name[0]);
    const std::string kept = read_bytes(index);
    write_bytes(index, data + 1, size - 1);
    start_door_on_system();
    const std::string users_before = read_bytes(file("USERS"));
    static user_record found;
    static char wanted[25];
    std::memset(wanted, ' ', sizeof wanted);
    std::memcpy(wanted, name.data(), name.size());
    bool returned = returns([] { find_user_by_name(wanted, found); });
    write_string(index, kept);
    if (read_bytes(file("USERS")) != users_before) __builtin_trap();
    if (!returned) return 0;
    if (found.name.b[0] == ' ') return 0;  // not found
    std::string record(reinterpret_cast<const char*>(&found), sizeof found);
    if (users_before.find(record) == std::string::npos || users_before.find(record) % 400 != 0) __builtin_trap();
    return 0;
}
