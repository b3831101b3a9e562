// The fatal path and the complaints that do not end the call.
#include <gtest/gtest.h>

#include <memory>
#include <pty.h>
#include <unistd.h>

#include "lifecycle/startup.h"
#include "platform/sstr.h"
#include "platform/terminal.h"
#include "support/fatal.h"
#include "tests/common/testing.h"

using namespace testing_support;

namespace {

class FatalTest : public ::testing::Test {
protected:
    temp_dir dir;
    inside_dir here{dir.path};
    std::string upper(std::string s) {
        for (auto& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
        return s;
    }
};

TEST_F(FatalTest, MissingHostConfigurationIsLoggedByteForByte) {
    reset_door({"door.cfg", dir.path, "LOCAL"});
    std::uint64_t before = platform::virtual_elapsed_ms();
    EXPECT_EQ(exit_code_of([] { door_startup(); }), 99);
    std::string expected = "12-22-26 10:30 ($NODE$) SYSOP in Morvath 3.40 of 04-01-91\r\n"
                           " Error: [108] Can't open: " + upper(dir.path) + "\\PCBOARD.DAT\r\n";
    EXPECT_EQ(read_file(dir.file("$door.err")), expected);
    // Without a sysop terminal nobody can press a key: no pause.
    EXPECT_LT(platform::virtual_elapsed_ms() - before, 1000u);
    EXPECT_TRUE(screen_contains("Error: [108] Can't open:"));
}

// With a sysop terminal the pause waits for a key, 15 seconds at most.
TEST_F(FatalTest, PauseWaitsForTheSysopOnlyWhereThereIsATerminal) {
    int master = -1, slave = -1;
    char name[256];
    struct winsize ws = {25, 80, 0, 0};
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, &ws), 0);
    reset_door({"door.cfg", dir.path, "LOCAL"}, {{"DOOR_CONSOLE", name}});
    ASSERT_TRUE(platform::terminal_attached());
    std::uint64_t before = platform::virtual_elapsed_ms();
    EXPECT_EQ(exit_code_of([] { door_startup(); }), 99);
    EXPECT_GE(platform::virtual_elapsed_ms() - before, 15000u);
    platform::terminal_detach();
    close(slave);
    close(master);
}

TEST_F(FatalTest, ErrorLogKeepsExistingLinesAndGoesBeforeCtrlZ) {
    write_file(dir.file("$door.err"), "old line\r\n\x1A");
    reset_door({});
    EXPECT_EQ(exit_code_of([] { fatal_error("boom"); }), 99);
    std::string log = read_file(dir.file("$door.err"));
    EXPECT_EQ(log.substr(0, 10), "old line\r\n");
    EXPECT_NE(log.find(" Error: boom\r\n"), std::string::npos);
    EXPECT_EQ(log.find('\x1A'), std::string::npos);
}

TEST_F(FatalTest, RemoteCallerIsToldTheDoorReturnsToTheSystem) {
    for (bool remote : {false, true}) {
        reset_door({});
        std::unique_ptr<remote_caller> caller;
        if (remote) caller = std::make_unique<remote_caller>();
        EXPECT_EQ(exit_code_of([] { fatal_error("x"); }), 99);
        bool told = screen_contains("Fatal Error!  Returning to system...");
        EXPECT_EQ(told, remote);
    }
}

TEST_F(FatalTest, RuntimeErrorReportHasNoErrorPrefix) {
    reset_door({});
    EXPECT_EQ(exit_code_of([] { runtime_error_handler(216, 0x0001ABCD); }), 99);
    std::string log = read_file(dir.file("$door.err"));
    EXPECT_NE(log.find("\r\n Runtime error: 216 PC=0001:ABCD\r\n"), std::string::npos);
}

}  // namespace
