// The fatal path and the complaints that do not end the call.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <pty.h>
#include <unistd.h>

#include "lifecycle/startup.h"
#include "platform/sstr.h"
#include "platform/console/terminal.h"
#include "support/fatal.h"
#include "support/files.h"
#include "tests/common/testing.h"

using namespace testing_support;

namespace {

// Each test runs with a fresh temporary directory as its working directory. `here` is built from
// `dir.path`, so `dir` must stay declared first; members are destroyed in reverse order, so `here`
// goes before the directory it refers to.
class FatalTest : public ::testing::Test {
protected:
    temp_dir dir;
    inside_dir here{dir.path};
    std::string upper(std::string s) {
        // The cast to unsigned char matters because toupper is undefined for negative values,
        // which a plain char above 127 can be.
        for (auto& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
        return s;
    }
};

TEST_F(FatalTest, MissingHostConfigurationIsLoggedByteForByte) {
    reset_door({"door.cfg", dir.path, "LOCAL"});
    std::uint64_t before = platform::virtual_elapsed_ms();
    EXPECT_EQ(exit_code_of([] { door_startup(); }), 99);
    // The log shows the path in upper case, so the temporary directory's name is raised to match
    // before the byte-for-byte comparison.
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
    // The slave end of the pseudo-terminal stands in for the sysop's screen and is handed over by
    // name. Nothing is ever written to the master end, so no key arrives and the pause runs its
    // full length.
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

// The iterator's own descriptor on /proc/self/fd may be counted too, but equally in each call, so
// only differences between two counts mean anything.
std::size_t open_descriptors() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

// A fatal error between an open and its close: the way out closes every
// file the door still holds, and a file being replaced keeps its old bytes
// with no work file left beside it.
TEST_F(FatalTest, TheFilesTheDoorHoldsAreClosedOnTheWayOut) {
    reset_door({});
    write_file(dir.file("DATA"), std::string(10, 'x'));
    write_file(dir.file("OLD"), "old");
    const std::size_t before = open_descriptors();
    std::uint8_t record[4];
    // With 4-byte records, record 5 starts at byte 16 at the earliest, past the 10 bytes of DATA,
    // so the read fails while the file is open.
    EXPECT_EQ(exit_code_of([&] { read_file_record(dir.file("DATA").c_str(), 5, record, sizeof record); }), 99);
    EXPECT_EQ(open_descriptors(), before);

    // Both handles are left open on purpose: closing them here would leave the fatal path nothing
    // to clean up.
    int h = dos_create_replacement(dir.file("OLD").c_str());
    ASSERT_GE(h, 0);
    dos_write(h, "new", 3);
    int other = dos_open(dir.file("DATA").c_str(), 0);
    ASSERT_GE(other, 0);
    EXPECT_EQ(exit_code_of([] { fatal_error("x"); }), 99);
    EXPECT_EQ(open_descriptors(), before);
    EXPECT_EQ(read_file(dir.file("OLD")), "old");
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path)) names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"$door.err", "DATA", "OLD"}));
}

TEST_F(FatalTest, ErrorLogKeepsExistingLinesAndGoesBeforeCtrlZ) {
    write_file(dir.file("$door.err"), "old line\r\n\x1A");
    reset_door({});
    EXPECT_EQ(exit_code_of([] { fatal_error("boom"); }), 99);
    std::string log = read_file(dir.file("$door.err"));
    // "old line" and its CR LF make exactly 10 bytes.
    EXPECT_EQ(log.substr(0, 10), "old line\r\n");
    EXPECT_NE(log.find(" Error: boom\r\n"), std::string::npos);
    EXPECT_EQ(log.find('\x1A'), std::string::npos);
}

TEST_F(FatalTest, RemoteCallerIsToldTheDoorReturnsToTheSystem) {
    for (bool remote : {false, true}) {
        reset_door({});
        std::unique_ptr<remote_caller> caller;
        // The caller lives until the end of the round, so it is still there during the fatal error
        // and gone before the next reset.
        if (remote) caller = std::make_unique<remote_caller>();
        EXPECT_EQ(exit_code_of([] { fatal_error("x"); }), 99);
        bool told = screen_contains("Fatal Error!  Returning to system...");
        EXPECT_EQ(told, remote);
    }
}

TEST_F(FatalTest, RuntimeErrorReportHasNoErrorPrefix) {
    reset_door({});
    // The address splits into halves: 0x0001ABCD is reported as 0001:ABCD.
    EXPECT_EQ(exit_code_of([] { runtime_error_handler(216, 0x0001ABCD); }), 99);
    std::string log = read_file(dir.file("$door.err"));
    // Matching from the preceding CR LF proves that nothing stands before the text on its line.
    EXPECT_NE(log.find("\r\n Runtime error: 216 PC=0001:ABCD\r\n"), std::string::npos);
}

}  // namespace
