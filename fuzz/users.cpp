// USERS on arbitrary bytes: the caller's record is read as start-up reads it
// and written back as shutdown does. The door either refuses the file
// through its fatal path or takes the record, and then the file comes back
// with every byte as it was.
//
// Input: byte 0 is the caller's record number (0 to 255: 0 is refused), the
// rest is the USERS file.
#include "fuzz/host_fuzzing.h"
#include "host/exchange.h"
#include "host/users.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) { return host_fuzzing::initialize(argc, argv); }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace host_fuzzing;
    if (size < 1) return 0;
    const std::string users_file = file("USERS");
    write_bytes(users_file, data + 1, size - 1);
    start_door_on_system();
    exchange.rec.user_record_number.set(data[0]);
    if (!returns([] { load_caller_user(); })) return 0;
    // A record that was read lies wholly inside the file.
    if (data[0] == 0 || static_cast<std::size_t>(data[0]) * 400 > size - 1) __builtin_trap();
    if (!returns([] { save_caller_user(); })) __builtin_trap();
    std::string expected(reinterpret_cast<const char*>(data + 1), size - 1);
    if (read_bytes(users_file) != expected) __builtin_trap();
    return 0;
}
