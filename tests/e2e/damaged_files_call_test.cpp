// Whole runs of the door binary on a generated system with one host file
// damaged: the door neither blocks on it nor retries it for seconds, ends
// (or goes on) with a message naming it, and leaves nothing behind that the
// sanitizer build would report (a leak turns the exit code into 1). A node
// that goes on tells $door.err of the file once, with no sysop terminal;
// so does a caller log that a file-size limit keeps from growing.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "tests/common/testing.h"
#include "tests/e2e/call_harness.h"
#include "tests/e2e/comment_caller.h"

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
        const char* fault;    // once in $door.err for a call that goes on
    } cases[] = {
        {"EXTUSER", "directory", "", 99, "Error: [101] Can't open: EXTUSER (a directory, not a file)", ""},
        {"MSG0", "FIFO", "", 0, ") is not available.", "MSG0] during [OPEN]"},
        {"USERNET", "directory", "--node 1", 0, "Comment Left: Main Board", "USERNET] during [OPEN]"},
        {"USERS", "FIFO", "", 99, "USERS (a named pipe, not a file)", ""},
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
            std::string err = read_file(sys.file("$door.err"));
            EXPECT_EQ(count_of(err, c.fault), 1) << err;
            EXPECT_EQ(count_of(err, " JOHN DOE in "), 1) << err;  // the date, node and caller above it
            EXPECT_NE(err.find(" DOS error ["), std::string::npos) << err;
        }
    }
}

// The caller log cannot grow (it is at the file-size limit of the door's
// process): the call goes on to its logoff, exit 0, and $door.err tells of
// the lost lines once.
TEST(damaged_files_call, a_caller_log_at_the_file_size_limit_is_reported_once_and_the_call_goes_on) {
    remote_system sys("--logon 12:00");
    sys.door_config("BIOS", "NEWS", "G");
    constexpr rlim_t limit = 1 << 20;
    testing_support::write_file(sys.file("CALLER"), std::string(limit, ' '));
    std::string before = read_file(sys.file("CALLER"));
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    auto saved_handler = signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    limited.rlim_cur = limit;
    setrlimit(RLIMIT_FSIZE, &limited);
    remote_call door(sys, "@2026-12-22 12:05:00 x10");
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, saved_handler);
    EXPECT_EQ(door.exit_code(), 0) << read_file(sys.file("door.out"));
    EXPECT_NE(door.received.find("Thank you for calling"), std::string::npos) << door.received;
    EXPECT_EQ(read_file(sys.file("CALLER")), before);
    std::string err = read_file(sys.file("$door.err"));
    EXPECT_EQ(count_of(err, "Caller log cannot be written: "), 1) << err;
    EXPECT_EQ(count_of(err, "CALLER] during [WRITE]"), 1) << err;
    EXPECT_EQ(count_of(err, "12:05 (1) JOHN DOE in "), 2) << err;
}

}  // namespace
