// Whole runs of the door binary on a generated system with one host file
// damaged: the door neither blocks on it nor retries it for seconds, ends
// (or goes on) with a message naming it, and leaves nothing behind that the
// sanitizer build would report (a leak turns the exit code into 1).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "tests/common/testing.h"
#include "tests/e2e/call_harness.h"

using namespace call_testing;
using testing_support::read_file;

namespace {

TEST(damaged_files_call, each_damaged_file_is_named_and_the_door_neither_blocks_nor_leaks) {
    struct {
        const char* file;
        const char* kind;
        const char* options;  // pcbgen's
        int exit_code;
        const char* logged;   // in $door.err for a fatal end, else on the caller's screen
    } cases[] = {
        {"EXTUSER", "directory", "", 99, "Error: [101] Can't open: EXTUSER (a directory, not a file)"},
        {"MSG0", "FIFO", "", 0, ") is not available."},
        {"USERNET", "directory", "--node 1", 0, "Comment Left: Main Board"},
        {"USERS", "FIFO", "", 99, "USERS (a named pipe, not a file)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " as a " + c.kind);
        remote_system sys(c.options);
        sys.door_config("BIOS", "", "M");
        std::filesystem::remove(sys.file(c.file));
        if (std::string(c.kind) == "directory")
            std::filesystem::create_directory(sys.file(c.file));
        else
            ASSERT_EQ(mkfifo(sys.file(c.file).c_str(), 0644), 0);
        double start = wall_seconds();
        remote_call door(sys);
        door.types("Damaged files\rN\rfirst line\r\rS\r");
        int code = door.exit_code();
        // The bound holds even under the sanitizer build on a busy machine;
        // a retried open alone would cost 15 seconds, a blocked one forever.
        EXPECT_LT(wall_seconds() - start, 10.0);
        EXPECT_EQ(code, c.exit_code) << read_file(sys.file("door.out"));
        if (c.exit_code == 99) {
            EXPECT_NE(read_file(sys.file("$door.err")).find(c.logged), std::string::npos)
                << read_file(sys.file("$door.err"));
        } else {
            EXPECT_NE(door.received.find(c.logged), std::string::npos) << door.received;
        }
    }
}

}  // namespace
