// The comment to the sysop as it lands in the base: header, text blocks,
// index entry and caller log, byte for byte.
#include <gtest/gtest.h>

#include "platform/sstr.h"
#include "tests/msgentry/comment_fixture.h"

using namespace comment_test;

namespace {

// Fills a header field to its fixed width with blanks; a string longer than n is cut to n.
std::string padded(std::string s, std::size_t n) {
    s.resize(n, ' ');
    return s;
}

// Runs once per echo answer on a freshly generated system, so both runs start from the same 41
// messages and differ only in that answer.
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
        // One record for the header and one for the text: the five stored lines take 34 bytes,
        // well within a 128-byte block.
        ASSERT_EQ(after.records(), before.records() + 2);
        std::size_t header = before.records();
        // Index entries count records from 1 while header counts from 0, hence the + 1.
        EXPECT_EQ(after.index_entry(42), long(header) + 1);

        std::string h = after.record(header);
        EXPECT_EQ(h[0], '~');
        EXPECT_EQ(stored_base::mbf(h, 1), 42);
        EXPECT_EQ(stored_base::mbf(h, 5), 0);
        // The block count includes the header itself, so one text block gives 2; stored_lines
        // relies on this when it reads blocks - 1.
        EXPECT_EQ(static_cast<std::uint8_t>(h[9]), 2);
        EXPECT_EQ(h.substr(10, 8), "12-22-26");
        // The last digit of the minute is left out because the clock starts at 13:16 and may move
        // on during the call.
        EXPECT_EQ(h.substr(18, 4), "13:1");
        EXPECT_EQ(h.substr(23, 25), padded("SYSOP", 25));
        EXPECT_EQ(h.substr(58, 25), padded("JOHN DOE", 25));
        EXPECT_EQ(h.substr(83, 25), padded("Hello there", 25));
        EXPECT_EQ(h.substr(108, 12), std::string(12, ' '));
        EXPECT_EQ(static_cast<std::uint8_t>(h[120]), 0xE1);
        EXPECT_EQ(h[121], echo == 'Y' ? 'E' : ' ');
        EXPECT_EQ(h.substr(122, 6), "      ");

        // The literals are split because a hex escape takes in every hex digit after it: "\xE3b"
        // would be read as one escape.
        std::string text = "a\xE3" "b\xE3" "c\xE3" "---\xE3" " \xFE Via ZandrelMesg 3.4 \xE3";
        EXPECT_EQ(after.record(header + 1), padded(text, 128));
        EXPECT_EQ(stored_lines(after, header),
                  (std::vector<std::string>{"a", "b", "c", "---", " \xFE Via ZandrelMesg 3.4 "}));

        std::string log = c.caller_log();
        // The padding makes the search cover the blanks after the number too, so a longer number
        // such as 420 would not match.
        EXPECT_NE(log.find(padded("      Comment Left: Main Board # 42", 62)), std::string::npos) << log;
    }
}

}  // namespace

namespace {

// MBF single of a whole number: three mantissa bytes, least significant
// first, the leading 1 implied (the sign bit clear), the exponent + 128.
std::string mbf(std::uint32_t v) {
    // For a mantissa of exactly 24 bits the value is the mantissa itself, which is exponent 128 +
    // 24; each shift below corrects the exponent by one.
    int exponent = 128 + 24;
    while (v >= (1u << 24)) {
        v >>= 1;
        ++exponent;
    }
    // Shifts until bit 23 is set. 41 moves up 18 places to A40000h and the exponent drops from 152
    // to 134, giving the bytes 00 00 24 86. The value must not be zero, which no shift would ever
    // bring up to bit 23.
    while (v < (1u << 23)) {
        v <<= 1;
        --exponent;
    }
    std::string b(4, '\0');
    b[0] = static_cast<char>(v & 0xFF);
    b[1] = static_cast<char>((v >> 8) & 0xFF);
    b[2] = static_cast<char>((v >> 16) & 0x7F);
    b[3] = static_cast<char>(exponent);
    return b;
}

TEST(comment_save, numbers_beyond_65535_are_logged_whole) {
    comment_call c({}, false);
    std::string bytes = testing_support::read_file(c.base);
    // Checks the encoder against the independent reader before the base header is patched with it.
    ASSERT_EQ(stored_base::mbf(mbf(41), 0), 41);
    // The 41 messages renumbered 69959 to 69999: high and low number.
    bytes.replace(0, 4, mbf(69999));
    // High minus low stays 40, so the existing index still fits: an entry's place depends only on
    // number - low.
    bytes.replace(4, 4, mbf(69959));
    testing_support::write_file(c.base, bytes);
    // There is no echo question on this board, so the N answers the one about the visual editor.
    EXPECT_EQ(c.run("Big\rN\rx\r\rS\r"), -1) << c.err();
    stored_base after = read_stored(c.base);
    EXPECT_EQ(after.high(), 70000);
    ASSERT_EQ(after.records(), bytes.size() / 128 + 2);
    ASSERT_EQ(after.index.size(), 42u * 4);
    // The new header is the last record but one, records - 2 from 0, which is records - 1 in the
    // index's count from 1.
    EXPECT_EQ(after.index_entry(70000), long(after.records() - 1));
    EXPECT_EQ(stored_base::mbf(after.record(after.records() - 2), 1), 70000);
    // The blank after 70000 is part of the search, so the number must end there; kept in 16 bits
    // it would read 4464.
    EXPECT_NE(c.caller_log().find("      Comment Left: Main Board # 70000 "), std::string::npos) << c.caller_log();
}

}  // namespace
