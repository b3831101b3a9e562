// A message base written by other PCBoard-compatible software: read by the
// door message by message, and left intact when a comment is added to it.
#include <filesystem>

#include <gtest/gtest.h>

#include "display/message_display.h"
#include "tests/common/testing.h"
#include "tests/msgbase/base_layout.h"
#include "tests/msgbase/door_base.h"

using testing_support::read_file;
using testing_support::temp_dir;

namespace {

// Each test gets its own copy of the base, already opened by the door, because a test may store
// into it and the source data must stay as it is.
struct real_base : ::testing::Test {
    temp_dir dir;
    std::string base;
    void SetUp() override {
        std::string source = std::string(ZANDREL_SOURCE_DIR) + "/tests/data/real-msgbase/";
        std::filesystem::copy_file(source + "test", dir.file("test"));
        // The index keeps its lower-case name, so the tests pass that name to read_base instead of
        // adding ".NDX" to the base.
        std::filesystem::copy_file(source + "test.ndx", dir.file("test.ndx"));
        // copy_file carries the permissions over, so a read-only source would give a copy that the
        // door could not write to.
        std::filesystem::permissions(dir.file("test"), std::filesystem::perms::owner_all);
        std::filesystem::permissions(dir.file("test.ndx"), std::filesystem::perms::owner_all);
        base = dir.file("test");
        door_base::reset_caller(dir);
        door_base::open_base(base);
    }
    void TearDown() override { door_base::close_base(); }
};

// What the door should show for one message. The sender, the date and the active flag are the same
// in all four and are checked as constants in the test.
struct expected_message {
    std::int32_t number;
    char status;
    const char* to;
    const char* subject;
    const char* password;
    std::int32_t reference;
    char reply_flag;
    std::int32_t read_date;
    const char* time;
    const char* line;
    // is_read does not follow read_date: message 2 has a read date and counts as unread, while
    // message 3 has none and counts as read. Nor does a password alone set group_password, as
    // message 1 shows.
    bool receiver_only, is_read, group_password;
};

// Kept in ascending order of number, since the forward test walks the table and the base side by
// side.
const expected_message real_messages[] = {
    {1, '%', "SYSOP", "Test", "SECRET", 0, ' ', 0, "22:20", "Test Message", false, false, false},
    {2, ' ', "ALL", "Public Message", "", 0, 'R', 240405, "22:20", "Hello World!", false, false, false},
    {3, '$', "ALL", "Another message", "GROUPPW", 0, ' ', 0, "22:21", "GroupPW needed.", true, true, true},
    {4, ' ', "ALL", "Public Message", "", 2, ' ', 0, "22:22", "Reply Msg", false, false, false},
};

}  // namespace

TEST_F(real_base, BaseHeaderGivesTheNumbersOfTheFourMessages) {
    EXPECT_EQ(msgbase.low_message_number, 1);
    EXPECT_EQ(msgbase.high_message_number, 4);
    EXPECT_EQ(mbf_single_to_long(msgbase.base.active_messages), 4);
}

// The cursor starts at 0, below the low number, and find_message has to bring it to 1. A hit
// leaves the cursor on the message found, so the test itself moves it on by one before the next
// search.
TEST_F(real_base, FindMessageSteppingForwardReadsEveryMessage) {
    msgbase.direction = '+';
    msgbase.message_cursor = 0;
    for (const auto& e : real_messages) {
        SCOPED_TRACE(e.number);
        find_message(false);
        ASSERT_NE(msgbase.header_record_number, -1);
        const message_header_record& h = msgbase.header;
        EXPECT_EQ(msgbase.message_cursor, e.number);
        // Record 0 is the base header and each of these messages takes two records, so the headers
        // lie at records 1, 3, 5 and 7.
        EXPECT_EQ(msgbase.header_record_number, 2 * e.number - 1);
        EXPECT_EQ(mbf_single_to_long(h.number), e.number);
        EXPECT_EQ(h.status, e.status);
        EXPECT_EQ(msgbase.to_display.view(), e.to);
        EXPECT_EQ(trimmed_right(h.from.view()).view(), "SYSOP");
        EXPECT_EQ(msgbase.subject_display.view(), e.subject);
        EXPECT_EQ(trimmed_right(h.password.view()).view(), e.password);
        EXPECT_EQ(mbf_single_to_long(h.reference), e.reference);
        EXPECT_EQ(h.reply_flag, e.reply_flag);
        EXPECT_EQ(mbf_single_to_long(h.read_date), e.read_date);
        EXPECT_EQ(h.date.view(), "04-05-24");
        EXPECT_EQ(h.time.view(), e.time);
        EXPECT_EQ(h.active_flag, message_active);
        EXPECT_EQ(msgbase.receiver_only, e.receiver_only);
        EXPECT_EQ(msgbase.is_read, e.is_read);
        EXPECT_EQ(msgbase.group_password, e.group_password);
        EXPECT_TRUE(msgbase.from_caller);
        // The test makes no call to read_message_text, so find_message must have loaded the text
        // and split it into lines as well.
        EXPECT_EQ(door_base::door_lines(), std::vector<std::string>{e.line});
        msgbase.message_cursor += 1;
    }
    // The cursor is now 5, past the high number. The search reports -1 and draws the cursor back
    // to 4, leaving it on a valid number.
    find_message(false);
    EXPECT_EQ(msgbase.header_record_number, -1);
    EXPECT_EQ(msgbase.message_cursor, 4);
}

// A start at 99 has to be brought down to the high number 4 first. After message 1 the cursor is
// 0; the search then fails and puts it back to 1.
TEST_F(real_base, FindMessageSteppingBackwardStopsBelowTheLowNumber) {
    msgbase.direction = '-';
    msgbase.message_cursor = 99;
    for (int n = 4; n >= 1; --n) {
        find_message(false);
        ASSERT_NE(msgbase.header_record_number, -1);
        EXPECT_EQ(mbf_single_to_long(msgbase.header.number), n);
        msgbase.message_cursor -= 1;
    }
    find_message(false);
    EXPECT_EQ(msgbase.header_record_number, -1);
    EXPECT_EQ(msgbase.message_cursor, 1);
}

TEST_F(real_base, AppendedCommentLeavesTheFourMessagesAndKeptBytesAlone) {
    std::string before = read_file(base);
    std::int32_t number = door_base::store({"First line", "Second line"}, "A COMMENT");
    EXPECT_EQ(number, 5);
    std::string after = read_file(base);
    // The two lines and their separators take 10 + 1 + 11 + 1 = 23 bytes, padded to one block, so
    // the file grows by one header record and one text record.
    ASSERT_EQ(after.size(), before.size() + 2 * 128);
    EXPECT_EQ(after.substr(128, before.size() - 128), before.substr(128));
    // In the base header only bytes 0 to 11 and 16 to 21 may change in a store. The bytes between
    // and after them were put there by the other software and must survive.
    EXPECT_EQ(after.substr(12, 4), before.substr(12, 4));
    EXPECT_EQ(after.substr(22, 106), before.substr(22, 106));

    layout::base b = layout::read_base(base, dir.file("test.ndx"));
    EXPECT_EQ(b.high, 5);
    EXPECT_EQ(b.low, 1);
    EXPECT_EQ(b.active, 5);
    EXPECT_EQ(b.lock, "      ");
    ASSERT_GE(b.index.size(), 5u);
    EXPECT_EQ((std::vector<std::int64_t>(b.index.begin(), b.index.begin() + 6)),
              (std::vector<std::int64_t>{2, 4, 6, 8, 10, 0}));
    // The base header and four messages of two records fill records 0 to 8, so the fifth message
    // starts at 9.
    layout::message m = layout::read_message(base, 9);
    EXPECT_EQ(m.number, 5);
    EXPECT_EQ(m.status, '~');
    // The count takes in the message's header record, not just its one block of text.
    EXPECT_EQ(m.block_count, 2);
    EXPECT_EQ(m.to, "SYSOP");
    EXPECT_EQ(m.from, "A CALLER");
    EXPECT_EQ(m.subject, "A COMMENT");
    EXPECT_EQ(m.lines, (std::vector<std::string>{"First line", "Second line"}));

    // Read back while the files are still open, the new message first and then an old one, so the
    // door must see its own store without opening the base again.
    ASSERT_TRUE(door_base::door_read(5));
    EXPECT_EQ(door_base::door_lines(), (std::vector<std::string>{"First line", "Second line"}));
    ASSERT_TRUE(door_base::door_read(2));
    EXPECT_EQ(msgbase.subject_display.view(), "Public Message");
}
