// The main program: its configuration file, its banner and its options.
#include <gtest/gtest.h>
#include <unistd.h>

#include "door/door.h"
#include "host/call.h"
#include "platform/console/screen.h"
#include "platform/sstr.h"
#include "tests/common/testing.h"

using namespace testing_support;

namespace {

// Checks how the door reads its configuration file and what a local run does with it. Each test
// but the one for a missing file writes DOOR.CFG into a temporary directory that is also the
// current one, and resets the door with its arguments. It then calls read_door_config alone and
// looks at the door's fields, or runs the main program and looks at the exit code, call state and
// screen. The directory member must stay declared before the one that enters it, because members
// are built in that order.
class DoorTest : public ::testing::Test {
protected:
    temp_dir dir;
    inside_dir here{dir.path};
    void SetUp() override {
        write_users(dir.file("USERS"), {"SYSOP"});
        write_host_config(dir.path, {{5, "-1"}, {29, dir.file("USERS")}, {30, dir.file("CALLER")}});
    }
    void config(const std::string& bytes) { write_file(dir.file("DOOR.CFG"), bytes); }
    int run_local() {
        reset_door({"DOOR.CFG", dir.path, "LOCAL"});
        return exit_code_of([] { door_main(); });
    }
};

TEST_F(DoorTest, ConfigLinesAreCutAndEachReadToItsEnd) {
    // Each line is longer than its field: 100 and 70 characters are cut to 64, and 300 to 255. The
    // excess must be skipped, or the 36 left over from the first line would turn up as the display
    // file name.
    std::string long1(100, 'a'), long2(70, 'b'), long3(300, 'c');
    config(long1 + "\r\n" + long2 + "\r\n" + long3 + "\r\n");
    reset_door({"DOOR.CFG", dir.path, "LOCAL"});
    read_door_config();
    EXPECT_EQ(door.driver_line.str(), std::string(64, 'a'));
    EXPECT_EQ(door.display_file_name.str(), std::string(64, 'b'));
    EXPECT_EQ(door.door_options.str(), std::string(255, 'c'));
}

TEST_F(DoorTest, MissingLinesReadEmpty) {
    // A last line without a line end still counts, a bare LF ends a line as CR LF does, and lines
    // past the end read as empty.
    struct { const char* bytes; const char* display; const char* options; } cases[] = {
        {"", "", ""},
        {"BIOS\r\n", "", ""},
        {"BIOS\r\nNEWS", "NEWS", ""},
        {"BIOS\nNEWS\nG", "NEWS", "G"},
    };
    for (const auto& c : cases) {
        config(c.bytes);
        reset_door({"DOOR.CFG", dir.path, "LOCAL"});
        read_door_config();
        EXPECT_EQ(door.display_file_name.str(), c.display) << c.bytes;
        EXPECT_EQ(door.door_options.str(), c.options) << c.bytes;
    }
}

TEST_F(DoorTest, BinaryBytesAndAHugeLineDoNotHurt) {
    std::string huge(10 * 1024 * 1024, 'x');
    // The length of 8 is given because the bytes include a zero, at which a plain C string would
    // end.
    config(std::string("\x01\x02\xFF\x00zz\r\n", 8) + huge + "\r\nG\r\n");
    reset_door({"DOOR.CFG", dir.path, "LOCAL"});
    read_door_config();
    EXPECT_EQ(door.display_file_name.str(), std::string(64, 'x'));
    EXPECT_EQ(door.door_options.str(), "G");
}

TEST_F(DoorTest, MissingConfigFileInLocalModeIsARuntimeError) {
    reset_door({"NOSUCH.CFG", dir.path, "LOCAL"});
    std::vector<const char*> argv = {"zandrel", "NOSUCH.CFG", dir.path.c_str(), "LOCAL"};
    EXPECT_EQ(run_door(4, argv.data()), 99);
    // The match stops at "PC=", so the test does not depend on the value after it.
    EXPECT_NE(read_file(dir.file("$door.err")).find(" Runtime error: 2 PC="), std::string::npos);
}

TEST_F(DoorTest, BannerColoursChangeInsideWords) {
    config("BIOS\r\n\r\n\r\n");
    EXPECT_EQ(run_local(), 0);
    int row = 0;
    for (int r = 1; r <= platform::screen_rows(); ++r)
        if (std::string(platform::screen_row_text(r)).rfind("The Zandrel", 0) == 0) row = r;
    // Rows count from 1, so 0 means no row starts with the banner, and the cells below cannot be
    // looked up.
    ASSERT_NE(row, 0);
    // The pieces join without gaps: "The Z" fills columns 1 to 5 and "andre" 6 to 10, so the
    // colour changes within a word.
    struct { const char* text; std::uint8_t attr; } pieces[] = {
        {"The Z", 0x01}, {"andre", 0x09}, {"l Messag", 0x0F}, {"e D", 0x09}, {"oor v1.0 ", 0x01},
        {"\xEC ", 0x0E}, {"(", 0x05}, {"5", 0x0D}, {"\xF9", 0x05}, {"5", 0x0D}, {"\xF9", 0x05},
        {"92", 0x0D}, {") ", 0x05}, {"\xEC", 0x0E},
    };
    int column = 1;
    for (const auto& p : pieces) {
        for (const char* c = p.text; *c; ++c, ++column) {
            const platform::cell& cell = platform::screen_cell(column, row);
            EXPECT_EQ(cell.ch, static_cast<std::uint8_t>(*c)) << "column " << column;
            EXPECT_EQ(cell.attr, p.attr) << "column " << column;
        }
    }
}

TEST_F(DoorTest, OptionsWithoutAComment) {
    // Only a line that is exactly "G" logs the caller off; lower case, a space on either side or a
    // further letter leaves the mode at K.
    struct { const char* options; bool logoff; } cases[] = {
        {"", false}, {"G", true}, {"g", false}, {"G ", false}, {"GM", false}, {" G", false},
    };
    for (const auto& c : cases) {
        config(std::string("BIOS\r\n\r\n") + c.options + "\r\n");
        EXPECT_EQ(run_local(), 0) << c.options;
        EXPECT_EQ(call.logoff_pending, c.logoff) << c.options;
        EXPECT_EQ(call.run_mode, c.logoff ? 'G' : 'K') << c.options;
        EXPECT_EQ(screen_contains("Call Back in 24 hours to check your access..."), c.logoff) << c.options;
    }
}

}  // namespace
