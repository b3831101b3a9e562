// Reading messages from bases as they are found on real systems: odd block
// counts, wrong or short indexes, truncated files, long and many lines, the
// @-addresses, and what reading marks.
#include <filesystem>

#include <gtest/gtest.h>

#include "display/message_display.h"
#include "platform/sstr.h"
#include "tests/common/testing.h"
#include "tests/msgbase/base_layout.h"
#include "tests/msgbase/door_base.h"

using testing_support::read_file;
using testing_support::temp_dir;
using testing_support::write_file;

namespace {

layout::message numbered(std::int64_t n, std::vector<std::string> lines) {
    layout::message m;
    m.number = n;
    m.lines = std::move(lines);
    return m;
}

// Each test gets a new directory, and SetUp only picks the path in it. A test must therefore write
// the base with layout::write_base, and do any damage to it, before calling open().
struct base_read : ::testing::Test {
    temp_dir dir;
    std::string base;
    void SetUp() override { base = dir.file("MSGS"); }
    // The caller is set up before the base is opened. Tests that need a particular caller name
    // make the same two calls themselves.
    void open(int security = 110) {
        door_base::reset_caller(dir, security);
        door_base::open_base(base);
    }
    void TearDown() override {
        // A non-null text_buffer serves as the sign that a base is still open. Tests that close
        // inside their loop are not closed twice, and a failed ASSERT that leaves a test early
        // still gets its base closed.
        if (msgbase.text_buffer) door_base::close_base();
    }
    std::string log() { return read_file(dir.file("CALLER.LOG")); }
    // Replaces entry k, counted from 0 at the base's low number, with a 1-based record number. The
    // entry must already exist, since the four bytes are overwritten in place.
    void set_index(std::size_t k, std::int32_t value) {
        std::string x = read_file(base + ".NDX");
        std::uint8_t b[4];
        layout::put_mbf(value, b);
        x.replace(4 * k, 4, reinterpret_cast<char*>(b), 4);
        write_file(base + ".NDX", x);
    }
};

}  // namespace

TEST_F(base_read, BlockCountOutsideTwoTo179ReadsOneTextBlock) {
    // Three lines over two blocks: the third begins in the second block.
    std::vector<std::string> lines = {std::string(100, 'a'), std::string(20, 'b'), "next block"};
    // The stored block count includes the header, so 3 means two text blocks. The first two lines
    // take 101 + 21 = 122 bytes with their separators, which puts the separator of "next block" at
    // byte 132, in the second block. Reading a single block leaves that line unterminated, and two
    // lines remain.
    struct { int block_count; std::size_t lines; } cases[] = {{3, 3}, {0, 2}, {1, 2}, {180, 2}, {255, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.block_count);
        layout::message m = numbered(1, lines);
        // Only the count byte in the header changes; write_base still stores both text blocks.
        m.block_count = c.block_count;
        layout::write_base(base, {m, numbered(2, {"after"})});
        open();
        ASSERT_TRUE(door_base::door_read(1));
        EXPECT_EQ(msgbase.line_total, std::int16_t(c.lines));
        EXPECT_EQ(message_line_text(1), std::string(80, 'a'));
        EXPECT_EQ(message_line_text(2), std::string(20, 'b'));
        if (c.lines == 3) {
            EXPECT_EQ(message_line_text(3), "next block");
        }
        door_base::close_base();
    }
}

TEST_F(base_read, IndexEntryAtAnotherHeaderGivesTheRepackNotice) {
    layout::write_base(base, {numbered(1, {"one"}), numbered(2, {"two"}), numbered(3, {"three"})});
    // Each message takes a header and one text block, so the correct entries are 2, 4 and 6. Entry
    // 2 is message 1's header, 3 is its text block, and 400 lies beyond the seven records of the
    // file.
    struct { const char* what; std::int32_t entry; const char* found; } cases[] = {
        {"another message's header", 2, "found=1"},
        {"a text block", 3, "found=0"},
        {"past the end of the file", 400, "found=0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        set_index(1, c.entry);
        open();
        EXPECT_FALSE(door_base::door_read(2));
        EXPECT_NE(log().find(std::string("      Repack needed - Invalid Index: expected=2 ") + c.found),
                  std::string::npos);
        // The reader stops at the damaged entry instead of stepping on.
        msgbase.message_cursor = 2;
        find_message(false);
        EXPECT_EQ(msgbase.header_record_number, -1);
        // The damage stays confined to one entry: message 3 is still reached through its own.
        EXPECT_TRUE(door_base::door_read(3));
        door_base::close_base();
    }
}

TEST_F(base_read, EmptyAndKilledEntriesAreSkippedUnlessKilledOnesAreWanted) {
    layout::message killed = numbered(2, {"killed"});
    killed.active_flag = message_killed;
    layout::write_base(base, {numbered(1, {"one"}), killed, numbered(4, {"four"})});
    // The index was 2, 4, 0, 6, the 0 standing for the absent number 3. Negating message 2's entry
    // keeps its record number, which is how the killed text can still be read below.
    set_index(1, -4);
    open();
    msgbase.direction = '+';
    // Going up from 2 passes the killed entry and the empty one before stopping at 4.
    msgbase.message_cursor = 2;
    find_message(false);
    EXPECT_EQ(msgbase.message_cursor, 4);
    msgbase.message_cursor = 2;
    find_message(true);
    EXPECT_EQ(msgbase.message_cursor, 2);
    EXPECT_EQ(door_base::door_lines(), std::vector<std::string>{"killed"});
}

TEST_F(base_read, TruncatedMessageFileReadsWhatIsThere) {
    layout::write_base(base, {numbered(1, {"one"}), numbered(2, {"two", std::string(200, 'x'), "tail"})});
    // Message 2: its header, its first text block and 60 bytes of the second.
    std::filesystem::resize_file(base, 5 * 128 + 60);
    open();
    ASSERT_TRUE(door_base::door_read(2));
    // The 60 bytes left of the second block hold only more of the x line, whose separator was cut
    // off, so that line is dropped.
    EXPECT_EQ(door_base::door_lines(), std::vector<std::string>{"two"});
    ASSERT_TRUE(door_base::door_read(1));
    EXPECT_EQ(door_base::door_lines(), std::vector<std::string>{"one"});
}

TEST_F(base_read, ShortIndexEndsTheSearchEvenUnderAHugeHighNumber) {
    layout::write_base(base, {numbered(1, {"one"}), numbered(2, {"two"})});
    std::string m = read_file(base);
    std::uint8_t high[4];
    // The index keeps its two entries, so the header now promises numbers that have none. A search
    // bounded by the high number alone would step through some two billion of them.
    layout::put_mbf(2000000000, high);
    m.replace(0, 4, reinterpret_cast<char*>(high), 4);
    write_file(base, m);
    open();
    msgbase.direction = '+';
    msgbase.message_cursor = 3;
    find_message(false);
    EXPECT_EQ(msgbase.header_record_number, -1);
    msgbase.direction = '-';
    // Going down from the high number must land on the last number the index really holds.
    msgbase.message_cursor = msgbase.high_message_number;
    find_message(false);
    ASSERT_NE(msgbase.header_record_number, -1);
    EXPECT_EQ(msgbase.message_cursor, 2);
}

TEST_F(base_read, LinesAreCutAt80AndTheUnterminatedTailIsDropped) {
    std::vector<std::string> many;
    for (int i = 1; i <= 260; ++i) many.push_back(std::to_string(i));
    layout::write_base(base, {numbered(1, {std::string(81, 'l'), "short"}), numbered(2, many)});
    // Message 1's fill after the last separator becomes text without one.
    std::string m = read_file(base);
    // The text is 82 + 6 = 88 bytes long with its separators, so "tail" lands directly behind the
    // last one.
    m.replace(128 + 128 + 88, 4, "tail");
    write_file(base, m);
    open();
    ASSERT_TRUE(door_base::door_read(1));
    EXPECT_EQ(door_base::door_lines(), (std::vector<std::string>{std::string(80, 'l'), "short"}));
    ASSERT_TRUE(door_base::door_read(2));
    EXPECT_EQ(msgbase.line_total, 257);
    EXPECT_EQ(message_line_text(256), "256");
    // Slot 257 holds the last line, not the 257th: lines after 256 all go into that slot, each
    // replacing the one before.
    EXPECT_EQ(message_line_text(257), "260");
}

TEST_F(base_read, SecurityAddressShowsAsTheCallersOwnName) {
    // Both ends of a range count as inside it, and a single number matches that level only.
    struct { const char* to; int security; bool own; } cases[] = {
        {"@10-20", 9, false}, {"@10-20", 10, true}, {"@10-20", 20, true}, {"@10-20", 21, false},
        {"@15", 15, true}, {"@15", 16, false}, {"@15", 14, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.to) + " " + std::to_string(c.security));
        layout::message m = numbered(1, {"x"});
        m.to = c.to;
        layout::write_base(base, {m});
        door_base::reset_caller(dir, c.security, "JOE CALLER");
        door_base::open_base(base);
        ASSERT_TRUE(door_base::door_read(1));
        EXPECT_EQ(msgbase.to_display.view(), c.own ? "JOE CALLER" : c.to);
        EXPECT_EQ(msgbase.to_caller, c.own);
        door_base::close_base();
    }
}

TEST_F(base_read, ReadingMarksOnlyMessagesToTheCallerOrToAll) {
    struct { char status; const char* to; char after; } cases[] = {
        {' ', "ALL", '-'}, {'*', "SYSOP", '+'}, {'~', "SYSOP", '`'}, {'#', "ALL", '$'}, {'%', "ALL", '^'},
        {'*', "SOMEONE ELSE", '*'}, {'!', "ALL", '!'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(1, c.status) + c.to);
        layout::message m = numbered(5, {"x"});
        m.status = c.status;
        m.to = c.to;
        layout::write_base(base, {numbered(4, {"y"}), m});
        open();
        std::uint8_t last_read[4];
        // The door reports the last-read number through this array. It moves from 2 to 5 in every
        // case, even where the status stays unchanged.
        layout::put_mbf(2, last_read);
        msgbase.last_read = last_read;
        ASSERT_TRUE(door_base::door_read(5));
        mark_message_read();
        door_base::close_base();
        EXPECT_EQ(layout::mbf_integer(last_read), 5);
        // Message 4 takes records 1 and 2, so message 5's header is record 3, counted from 0.
        layout::message after = layout::read_message(base, 3);
        EXPECT_EQ(after.status, c.after);
        bool marked = c.after != c.status;
        // 261222 is 12-22-26 written as year, month, day. An unmarked message keeps the 0 and the
        // five spaces that write_base stored.
        EXPECT_EQ(after.read_date, marked ? 261222 : 0);
        EXPECT_EQ(after.read_time, marked ? "10:30" : "     ");
    }
}

TEST_F(base_read, MessagesAddedByAnotherNodeAreFoundAfterTheNotice) {
    layout::write_base(base, {numbered(1, {"one"}), numbered(2, {"two"})});
    open();
    ASSERT_TRUE(door_base::door_read(2));
    // Another node adds message 3 while this one has the base open.
    layout::write_base(base, {numbered(1, {"one"}), numbered(2, {"two"}), numbered(3, {"three"})});
    // Clearing the window first ensures that the notice found below comes from this search.
    platform::screen_clear_window();
    msgbase.direction = '+';
    // 3 is above the high number read at opening, so the search succeeds only if the door looks at
    // the base's numbers again.
    msgbase.message_cursor = 3;
    find_message(false);
    ASSERT_NE(msgbase.header_record_number, -1);
    EXPECT_EQ(msgbase.high_message_number, 3);
    EXPECT_EQ(door_base::door_lines(), std::vector<std::string>{"three"});
    EXPECT_NE(door_base::screen_text().find("New messages left by alternate node.\n"), std::string::npos);
    // Past the newest message the cursor stays on it.
    msgbase.message_cursor = 4;
    find_message(false);
    EXPECT_EQ(msgbase.header_record_number, -1);
    EXPECT_EQ(msgbase.message_cursor, 3);
}

TEST_F(base_read, IndexEndingInAPartEntryEndsAtTheLastWholeEntry) {
    layout::write_base(base, {numbered(1, {"one"}), numbered(2, {"two"})});
    std::string x = read_file(base + ".NDX");
    // Six bytes are entry 1 and half of entry 2. Message 2 is intact in the message file but can
    // no longer be reached.
    write_file(base + ".NDX", x.substr(0, 6));
    open();
    EXPECT_TRUE(door_base::door_read(1));
    EXPECT_FALSE(door_base::door_read(2));
}
