// The host's file-security list on arbitrary bytes, consulted when a caller
// asks for a display file: the request is shown or refused, a password is
// asked when the list names one, and nothing ends the door but a list that
// cannot be opened.
//
// Input: byte 0 chooses the file asked for and the password typed, byte 1
// the caller's security level, the rest is the list.
#include "display/display.h"
#include "fuzz/host_fuzzing.h"
#include "fuzz/key_fuzzing.h"
#include "host/hostcfg.h"
#include "host/users.h"
#include "io/output.h"

namespace {
const char* const requests[] = {"NEWS", "SECRET.TXT", "SUB\\NEWS", "NOSUCH", "news"};
const char* const answers[] = {"\r", "FREE\r", "PASSWORD\r", "x\r\r"};
}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    host_fuzzing::initialize(argc, argv);
    host_fuzzing::write_string(host_fuzzing::file("NEWS"), "News of the day.\r\n");
    host_fuzzing::write_string(host_fuzzing::file("SECRET.TXT"), "A secret.\r\n");
    std::filesystem::create_directory(host_fuzzing::file("SUB"));
    host_fuzzing::write_string(host_fuzzing::file("SUB/NEWS"), "Sub news.\r\n");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace host_fuzzing;
    if (size < 2) return 0;
    write_bytes(file("FSEC"), data + 2, size - 2);
    key_fuzzing::start_call(".");
    if (!returns([] { read_host_config(); })) __builtin_trap();
    users.current_security = data[1];
    users.rec.page_length = 0;
    output.typeahead = answers[(data[0] >> 3) % 4];
    static std::string request;
    request = requests[data[0] % 5];
    if (!returns([] { disp_request(request); }, true)) __builtin_trap();
    return 0;
}
