// What a caller can type into the comment: the word wrap at column 72, hostile
// bytes and floods, and a hang-up at every prompt. Nothing typed within the
// limits is lost, nothing beyond them is stored, the base never stays locked.
#include <gtest/gtest.h>

#include "platform/sstr.h"
#include "tests/msgentry/comment_fixture.h"

using namespace comment_test;
using lines = std::vector<std::string>;

namespace {

const std::string start = "Subject\rN\r";  // the board does not echo

std::string rep(char c, std::size_t n) { return std::string(n, c); }

TEST(comment_input, wrap_at_column_72) {
    struct row {
        const char* what;
        std::string typed;
        lines stored;
    } rows[] = {
        {"73 characters without a space break at 72", rep('a', 72) + "b\r", {rep('a', 72), "b"}},
        {"the word crossing column 72 moves down", rep('x', 60) + " " + rep('y', 12) + "\r", {rep('x', 60), rep('y', 12)}},
        {"the moved word is continued", rep('w', 70) + " ab" + "cd\r", {rep('w', 70), "abcd"}},
        // The 73rd character ends the input; a space there is not stored, so
        // that no line passes 72 characters.
        {"a space as the 73rd character ends the line", rep('x', 72) + " next\r", {rep('x', 72), "next"}},
        {"a space as the 73rd after a space", rep('x', 71) + "  next\r", {rep('x', 71) + " ", "next"}},
        {"a space only in column 1", " " + rep('y', 72) + "\r", {" " + rep('y', 71), "y"}},
        {"a space in column 72", rep('q', 71) + " r\r", {rep('q', 71), "r"}},
        {"two lines of 73", rep('a', 73) + rep('b', 72) + "\r", {rep('a', 72), "a" + rep('b', 71), "b"}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        comment_call c({}, false);
        EXPECT_EQ(c.run(start + r.typed + "\rS\r"), -1) << c.err();
        EXPECT_EQ(typed_lines(c.comment()), r.stored);
    }
}

// Every stored line of the comment: within 80 bytes, no line separator, no
// control character.
void expect_clean(const stored_message& m) {
    for (const auto& l : m.lines) {
        EXPECT_LE(l.size(), 80u) << l;
        for (unsigned char b : l) {
            EXPECT_NE(b, 0xE3) << l;
            EXPECT_GE(b, 32) << l;
        }
    }
}

TEST(comment_input, hostile_text) {
    struct row {
        const char* what;
        std::string typed;
        lines stored;
    } rows[] = {
        {"macro names and colour codes are stored as typed", "@X1FHi $RED$ @USER@ $2$\r", {"@X1FHi $RED$ @USER@ $2$"}},
        {"control characters are not stored", "a\x01\x02" "b\x07\x1C" "c\r", {"abc"}},
        {"escape erases what was typed", "ab\x1B" "cd\r", {"cd"}},
        {"a line separator byte is not stored", "ab\xE3" "cd\r", {"abcd"}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        comment_call c({}, false);
        EXPECT_EQ(c.run(start + r.typed + "\rS\r"), -1) << c.err();
        stored_message m = c.comment();
        EXPECT_EQ(typed_lines(m), r.stored);
        expect_clean(m);
    }
    // FFh is a character of the caller's code page; whatever becomes of it,
    // the line stays one line.
    comment_call c({}, false);
    EXPECT_EQ(c.run(start + "x\xFFy\r\rS\r"), -1) << c.err();
    ASSERT_EQ(typed_lines(c.comment()).size(), 1u);
    expect_clean(c.comment());
}

TEST(comment_input, floods_stop_at_the_line_limit) {
    std::string many;
    for (int i = 1; i <= 300; ++i) many += "x" + std::to_string(i) + "\r";
    // 300 lines fit the line's receive buffers; of 100 KB sent at once
    // without flow control the line drops what overruns them, as a UART
    // does, so only the limits are certain there.
    struct row {
        const char* what;
        std::string typed;
        bool all_arrive;
    } rows[] = {
        {"300 lines", many, true},
        {"100 KB without a line end", rep('z', 100 * 1024) + "\r", false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        comment_call c({}, false);
        EXPECT_EQ(c.run(start + r.typed + "\rS\r"), -1) << c.err();
        stored_message m = c.comment();
        lines typed = typed_lines(m);
        if (r.all_arrive) {
            EXPECT_EQ(typed.size(), 99u);  // PCBOARD.DAT's maximum
        }
        EXPECT_LE(typed.size(), 99u);
        EXPECT_GE(typed.size(), 5u);
        expect_clean(m);
        for (const auto& l : typed) EXPECT_LE(l.size(), 72u);
        EXPECT_EQ(read_stored(c.base).lock(), "      ");
    }
}

TEST(comment_input, hang_up_at_every_prompt) {
    const std::string five = "Subj\rN\rN\r1\r2\r3\r4\r5\r";
    const std::string dashes = rep('-', 72) + ")";
    struct row {
        std::string typed, prompt;
        int copy;
        bool saved;
    } rows[] = {
        {"", "Subject:", 1, false},
        {"Subj\r", "Echo to Other Systems:?", 1, false},
        {"Subj\rN\r", "Use Visual Editor:?", 1, false},
        {"Subj\rN\rN\r", "1: ", 1, false},
        {"Subj\rN\rN\r1\r2\r3\r4\r", "5: ", 1, false},
        {five, "6: ", 1, true},
        {five + "\r", "Message Entry Command? ", 1, true},
        {five + "\rD\r", "Delete Line number:", 1, true},
        {five + "\rD\r3\r", "Delete this line:", 1, true},
        {five + "\rE\r", "Edit Line number:", 1, true},
        {five + "\rE\r2\r", "(Enter)='No change'", 1, true},
        {five + "\rI\r", "Insert before Line number:", 1, true},
        {five + "\rI\r2\r", dashes, 2, true},
        {five + "\rQ\r", "Starting line number for quote:", 1, true},
        {five + "\rQ\r7\r", "Ending line number:", 1, true},
        {five + "\rA\r", "Abort message entry:", 1, true},
        {five + "\rC\r", "5: ", 2, true},  // continuing line 5
    };
    for (const auto& r : rows) {
        SCOPED_TRACE("hung up at " + r.prompt);
        comment_call c;
        c.hang_up_at(r.prompt, r.copy);
        EXPECT_EQ(c.run(r.typed), -1) << c.err();
        stored_message m = c.comment();
        EXPECT_EQ(!m.header.empty(), r.saved);
        if (r.saved) {
            EXPECT_EQ(typed_lines(m), (lines{"1", "2", "3", "4", "5"}));
        }
        EXPECT_EQ(read_stored(c.base).lock(), "      ");
        EXPECT_EQ(read_stored(c.base).high(), r.saved ? 42 : 41);
        EXPECT_NE(c.caller_log().find("Carrier Lost"), std::string::npos) << c.caller_log();
        EXPECT_FALSE(testing_support::file_exists(c.dir.file("1.TXT")));
    }
}

}  // namespace
