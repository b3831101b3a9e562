// The comment to the sysop as it lands in the base: header, text blocks,
// index entry and caller log, byte for byte.
#include <gtest/gtest.h>

#include "platform/clock.h"
#include "tests/msgentry/comment_fixture.h"

using namespace comment_test;

namespace {

std::string padded(std::string s, std::size_t n) {
    s.resize(n, ' ');
    return s;
}

TEST(comment_save, three_lines_become_message_42_byte_for_byte) {
    for (char echo : {'Y', 'N'}) {
        SCOPED_TRACE(std::string("echo answer ") + echo);
        comment_call c;
        stored_base before = read_stored(c.base);
        ASSERT_EQ(before.high(), 41);
        // Subject, echo, line editor, three lines, end of text, save.
        EXPECT_EQ(c.run(std::string("Hello there\r") + echo + "\rN\ra\rb\rc\r\rS\r"), -1) << c.err();

        stored_base after = read_stored(c.base);
        EXPECT_EQ(after.high(), 42);
        EXPECT_EQ(after.lock(), "      ");
        ASSERT_EQ(after.records(), before.records() + 2);
        std::size_t header = before.records();
        EXPECT_EQ(after.index_entry(42), long(header) + 1);

        std::string h = after.record(header);
        EXPECT_EQ(h[0], '~');
        EXPECT_EQ(stored_base::mbf(h, 1), 42);
        EXPECT_EQ(stored_base::mbf(h, 5), 0);
        EXPECT_EQ(static_cast<std::uint8_t>(h[9]), 2);
        EXPECT_EQ(h.substr(10, 8), "12-22-26");
        EXPECT_EQ(h.substr(18, 4), "13:1");
        EXPECT_EQ(h.substr(23, 25), padded("SYSOP", 25));
        EXPECT_EQ(h.substr(58, 25), padded("JOHN DOE", 25));
        EXPECT_EQ(h.substr(83, 25), padded("Hello there", 25));
        EXPECT_EQ(h.substr(108, 12), std::string(12, ' '));
        EXPECT_EQ(static_cast<std::uint8_t>(h[120]), 0xE1);
        EXPECT_EQ(h[121], echo == 'Y' ? 'E' : ' ');
        EXPECT_EQ(h.substr(122, 6), "      ");

        std::string text = "a\xE3" "b\xE3" "c\xE3" "---\xE3" " \xFE Via ZandrelMesg 3.4 \xE3";
        EXPECT_EQ(after.record(header + 1), padded(text, 128));
        EXPECT_EQ(stored_lines(after, header),
                  (std::vector<std::string>{"a", "b", "c", "---", " \xFE Via ZandrelMesg 3.4 "}));

        std::string log = c.caller_log();
        EXPECT_NE(log.find(padded("      Comment Left: Main Board # 42", 62)), std::string::npos) << log;
    }
}

}  // namespace
