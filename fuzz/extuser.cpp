// EXTUSER on arbitrary bytes: the caller's registration is loaded as
// start-up loads it and saved, changed, as shutdown saves it. Loading never
// ends the door; saving writes only the caller's own record, inside the
// file, or ends the door through its fatal path; no other byte changes.
//
// Input: bytes 0 and 1 are the caller's EXTUSER record number (low byte
// first; 2020h is none), byte 2 how the call changes the registration, the
// rest is the EXTUSER file.
#include <cstring>

#include "fuzz/host_fuzzing.h"
#include "host/registration.h"
#include "host/users.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) { return host_fuzzing::initialize(argc, argv); }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace host_fuzzing;
    if (size < 3) return 0;
    const std::string extuser = file("EXTUSER");
    const std::string before(reinterpret_cast<const char*>(data + 3), size - 3);
    write_string(extuser, before);
    start_door_on_system(john_doe);
    call.extuser_file = extuser;
    const std::uint16_t number = static_cast<std::uint16_t>(data[0] | data[1] << 8);
    users.rec.extuser_record_number.set(number);
    // The record's own name makes it the caller's, so that it is saved.
    const std::size_t at = static_cast<std::size_t>(number) * extuser_record_size;
    if ((data[2] & 1) && at + 30 <= before.size()) std::memcpy(users.rec.name.b, before.data() + at + 5, 25);
    if (!returns([] { load_caller_registration(); })) __builtin_trap();
    conference_entry_flags(registration.table, 40 + data[2] % 90) ^= conference_registered;
    if (data[2] & 2) no_auto_register(registration.table) ^= 1;
    bool saved = returns([] { save_caller_registration(); });
    const std::string after = read_bytes(extuser);
    if (after.size() != before.size()) __builtin_trap();
    for (std::size_t i = 0; i < before.size(); ++i) {
        bool own = i >= at && i < at + extuser_record_size;
        if (after[i] != before[i] && (!own || !saved)) __builtin_trap();
    }
    return 0;
}
