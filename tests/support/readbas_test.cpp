// The configuration file reader over real files: typed line readers, the
// comma-separated token reader, the end-of-file marker and the read buffer.
#include <gtest/gtest.h>

#include <string>

#include "host/call.h"
#include "platform/dos/dos.h"
#include "platform/sstr.h"
#include "support/files.h"
#include "support/readbas.h"
#include "tests/common/testing.h"

namespace {

// The text and token readers return this one byte once the file is used up. The numeric readers
// give 0 and the boolean one false, so those results alone cannot tell the end from a stored 0.
const std::string eof_marker = "\x1A";

// Each test runs on its own fixture with a fresh directory. SetUp clears the environment and
// resets the DOS memory count, so that the free-memory differences measured below do not depend on
// an earlier test.
struct ConfigReader : ::testing::Test {
    testing_support::temp_dir dir;
    std::string path = dir.file("PCBOARD.DAT");

    void SetUp() override {
        unsetenv("RETRY_COUNT");
        unsetenv("DOOR_DOS_MEMORY");
        platform::use_virtual_clock(testing_support::default_start());
        platform::dos_memory_reset();
        files_init();
    }
    void TearDown() override {
        // This runs before the members are destroyed, so the file is closed while its directory
        // object still exists. Tests that closed the file themselves are fine, since a second
        // close does nothing.
        readbas_close();
        unsetenv("DOOR_DRIVE_C");
        platform::use_real_clock();
    }

    // The bytes go out exactly as given, so each test picks its own line ends. A failed
    // ASSERT_TRUE returns from this helper only; the calling test carries on.
    void open_with(const std::string& bytes) {
        testing_support::write_file(path, bytes);
        openfile(path.c_str());
        ASSERT_TRUE(readbas.opened);
    }
};

}  // namespace

TEST_F(ConfigReader, TypedLines) {
    open_with(
        "PCBoard Version 15.0\r\n"
        "  Sysop Name   # who runs it\r\n"
        " 37 #x\r\n"
        "no comment here  \r\n"
        "-1\r\n"
        " 0\r\n"
        "Yes\r\n"
        "yes\r\n"
        "ABCDEFGH\r\n"
        "next line\r\n");
    // The counter holds the number of the line to be read next: 1 before any read, 11 once ten
    // lines are gone.
    EXPECT_EQ(readbas.line_counter, 1);
    EXPECT_EQ(get_text(256).str(), "PCBoard Version 15.0");
    EXPECT_EQ(get_trimmed_text(256).str(), "Sysop Name");
    EXPECT_EQ(get_trimmed_text(256).str(), "37");
    EXPECT_EQ(get_trimmed_text(256).str(), "no comment here  ");  // only a comment is trimmed away
    // The next four lines are -1, 0, Yes and yes. Letter case matters: "Yes" is true and "yes" is
    // false.
    EXPECT_TRUE(get_boolean());
    EXPECT_FALSE(get_boolean());
    EXPECT_TRUE(get_boolean());
    EXPECT_FALSE(get_boolean());
    // The size counts one place more than the text can fill, so 5 yields four characters.
    EXPECT_EQ(get_text(5).str(), "ABCD");  // the rest of the line is consumed with it
    EXPECT_EQ(get_text(256).str(), "next line");
    EXPECT_EQ(readbas.line_counter, 11);
    EXPECT_TRUE(readbas_eof());
}

TEST_F(ConfigReader, Integers) {
    // Leading blanks are accepted, but a trailing blank or any other stray character turns the
    // whole value into 0. Values wrap to 16 bits: 70000 - 65536 = 4464, and 123456789 leaves
    // 52501, which reads as 52501 - 65536 = -13035.
    struct { const char* line; std::int16_t value; } cases[] = {
        {"$1F", 31}, {"12 ", 0}, {"12", 12}, {"  42", 42}, {"-7", -7}, {"+7", 7}, {"$ff", 255},
        {"$", 0}, {"-", 0}, {"", 0}, {"abc", 0}, {"12a", 0}, {"70000", 4464},
        {"123456789012", -13035},  // the first 9 characters, kept in 16 bits
        {"$FFFF", -1}, {"1 2", 0},
    };
    std::string bytes;
    for (const auto& c : cases) bytes += std::string(c.line) + "\r\n";
    open_with(bytes);
    // A malformed number must still use up its whole line, or every later case would be compared
    // with the wrong one.
    for (const auto& c : cases) EXPECT_EQ(get_integer(), c.value) << '"' << c.line << '"';
    EXPECT_EQ(get_integer(), 0);  // past the end
}

TEST_F(ConfigReader, StoredTextSkipsAndLongLines) {
    std::string long_line(300, 'L');
    open_with("first\r\n" + long_line + "\r\nthird\r\n  fourth # note\r\nfifth\r\n");
    heap_string h;
    get_stored_text(h);
    EXPECT_EQ(h.view(), "first");
    get_stored_text(h);
    EXPECT_EQ(h.view(), std::string(254, 'L'));  // long lines are consumed whole
    // Zero and negative counts skip nothing; otherwise "third" would not be the line found next.
    skip_lines(0);
    skip_lines(-3);
    skip_line();
    EXPECT_EQ(readbas.scratch_line.str(), "third");
    skip_lines(1);
    // A skipped line stays in scratch_line in its trimmed form, without its comment.
    EXPECT_EQ(readbas.scratch_line.str(), "fourth");
    EXPECT_EQ(get_text(256).str(), "fifth");
    freestr(h);
}

TEST_F(ConfigReader, PastTheEndEverythingIsTheMarker) {
    open_with("only\r\n");
    EXPECT_EQ(get_text(256).str(), "only");
    // Repeating the round shows that reading past the end changes no state: every reader gives the
    // same answer each time.
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(readbas_eof());
        EXPECT_EQ(get_text(256).str(), eof_marker);
        EXPECT_EQ(get_trimmed_text(256).str(), eof_marker);
        EXPECT_FALSE(get_boolean());
        EXPECT_EQ(get_integer(), 0);
        EXPECT_EQ(get_token(10).str(), eof_marker);
        EXPECT_EQ(get_path_token().str(), eof_marker);
        EXPECT_EQ(get_integer_token(), 0);
    }
    heap_string h;
    get_stored_text(h);
    EXPECT_EQ(h.view(), eof_marker);
    freestr(h);
    EXPECT_EQ(readbas.line_counter, 2);  // reads past the end count no lines
}

TEST_F(ConfigReader, Tokens) {
    open_with(
        "ABCDEFGHIJKLM,next\r\n"
        "# a comment line, with commas\r\n"
        "   c:\\pcb\\gen\\,*.ZIP,  20,FREE\r\n"
        "unix,lines\n"
        "last");
    EXPECT_EQ(get_token(10).str(), "ABCDEFGHIM");  // too long: first 9 and the last
    EXPECT_EQ(get_token(10).str(), "next");
    // The comment line is passed over whole, so its commas make no tokens. The path form also
    // drops the closing backslash and upper-cases, while get_token keeps the case, as "unix"
    // shows.
    EXPECT_EQ(get_path_token().str(), "C:\\PCB\\GEN");
    EXPECT_EQ(get_token(65).str(), "*.ZIP");
    EXPECT_EQ(get_integer_token(), 20);
    EXPECT_EQ(get_token(65).str(), "FREE");
    // A line end closes a token just as a comma does, whether it is CR LF, LF alone or simply the
    // end of the file.
    EXPECT_EQ(get_token(65).str(), "unix");
    EXPECT_EQ(get_token(65).str(), "lines");
    EXPECT_EQ(get_token(65).str(), "last");
    EXPECT_EQ(get_token(65).str(), eof_marker);
}

TEST_F(ConfigReader, TokensAndLinesMix) {
    open_with("one,two\r\nthe whole line\r\n# only a comment\r\n");
    EXPECT_EQ(get_token(10).str(), "one");
    EXPECT_EQ(get_token(10).str(), "two");
    // Once the last token of a line is taken, the line readers start at the next line, not at an
    // empty remainder.
    EXPECT_EQ(get_text(256).str(), "the whole line");
    EXPECT_EQ(get_token(10).str(), eof_marker);  // a trailing comment is no token
    EXPECT_EQ(get_token(0).str(), eof_marker);
}

TEST_F(ConfigReader, OpeningAndTheReadBuffer) {
    std::uint32_t before = platform::dos_largest_free();
    open_with("line\r\n");
    EXPECT_EQ(readbas.stream.buf_size, 8704);
    EXPECT_EQ(before - platform::dos_largest_free(), 8704u);
    // Only the first 50 characters of the name are kept, and a temporary path can be longer.
    EXPECT_EQ(readbas.file_name.str(), path.substr(0, 50));
    readbas_close();
    EXPECT_EQ(platform::dos_largest_free(), before);
    EXPECT_EQ(readbas.stream.buf_size, 128);
    readbas_close();  // closing twice does nothing

    openfile("");
    EXPECT_FALSE(readbas.opened);
    openfile(dir.file("MISSING.DAT").c_str());
    EXPECT_FALSE(readbas.opened);
    EXPECT_EQ(platform::dos_largest_free(), before);  // no buffer for a failed open
    // After a failed open the readers act as they do at the end of a file, so a caller has to look
    // at readbas.opened to tell the two apart.
    EXPECT_EQ(get_text(256).str(), eof_marker);
    EXPECT_EQ(get_token(10).str(), eof_marker);
}

TEST_F(ConfigReader, OpeningASecondFileWarnsAndKeepsNothingOpen) {
    testing_support::reset_door({"DOOR.CFG", "C:\\PCB", "LOCAL"}, {{"DOOR_DRIVE_C", dir.path}});
    testing_support::write_file(dir.file("CALLER"), "");
    savestr(call.caller_log_name, "C:\\CALLER");
    testing_support::write_file(dir.file("A.DAT"), "first\r\n");
    testing_support::write_file(dir.file("B.DAT"), "second\r\n");
    // Measured after the door reset and the savestr call, so that the differences below show the
    // read buffer alone.
    std::uint32_t free_before = platform::dos_largest_free();

    openfile("C:\\A.DAT");
    ASSERT_TRUE(readbas.opened);
    // The first file is deliberately left open. The second open still succeeds, closes the first
    // and leaves a line in the caller log naming the new file, then the old one.
    openfile("C:\\B.DAT");
    ASSERT_TRUE(readbas.opened);
    EXPECT_EQ(get_text(256).str(), "second");
    std::string log = testing_support::read_file(dir.file("CALLER"));
    EXPECT_NE(log.find("      ?READBAS: openfile C:\\B.DAT during C:\\A.DAT!"), std::string::npos) << log;
    // The first file's buffer went back: one buffer is held, not two.
    EXPECT_EQ(free_before - platform::dos_largest_free(), 8704u);
    readbas_close();
    EXPECT_EQ(platform::dos_largest_free(), free_before);
}
