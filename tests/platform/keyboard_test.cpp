#include "platform/console/keyboard.h"

#include "platform/le.h"
#include "platform/sstr.h"
#include "tests/common/testing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace platform;

struct collected {
    std::string bytes;
};

void collect(void* ctx, std::uint8_t b) { static_cast<collected*>(ctx)->bytes += static_cast<char>(b); }

// Feeds the bytes at time `at` and returns what came out.
std::string feed(key_decoder& d, const std::string& in, std::uint64_t at = 1000) {
    collected c;
    key_sink sink{collect, &c};
    for (unsigned char b : in) key_decoder_feed(d, b, at, sink);
    return c.bytes;
}

std::string timeout(key_decoder& d, std::uint64_t at) {
    collected c;
    key_decoder_timeout(d, at, key_sink{collect, &c});
    return c.bytes;
}

std::string ext(std::uint8_t scan) { return std::string(1, '\0') + static_cast<char>(scan); }

struct key_case {
    std::string in;
    std::string out;
};

TEST(KeyDecoder, TerminalSequencesBecomePcKeys) {
    const key_case cases[] = {
        // ordinary bytes
        {"a", "a"}, {"\r", "\r"}, {"\x7f", "\x7f"}, {"\x08", "\x08"}, {"\x0b", "\x0b"},
        // F1-F10: xterm, VT220, Linux console
        {"\x1bOP", ext(0x3B)}, {"\x1bOS", ext(0x3E)}, {"\x1b[11~", ext(0x3B)}, {"\x1b[14~", ext(0x3E)},
        {"\x1b[[A", ext(0x3B)}, {"\x1b[[E", ext(0x3F)}, {"\x1b[15~", ext(0x3F)}, {"\x1b[17~", ext(0x40)},
        {"\x1b[18~", ext(0x41)}, {"\x1b[19~", ext(0x42)}, {"\x1b[20~", ext(0x43)}, {"\x1b[21~", ext(0x44)},
        // Shift-F1-F10
        {"\x1b[1;2P", ext(0x54)}, {"\x1b[1;2S", ext(0x57)}, {"\x1bO2Q", ext(0x55)}, {"\x1b[15;2~", ext(0x58)},
        {"\x1b[21;2~", ext(0x5D)}, {"\x1b[25~", ext(0x54)}, {"\x1b[34~", ext(0x5B)},
        // the sysop's Alt keys, either case
        {"\x1bi", ext(0x17)}, {"\x1bp", ext(0x19)}, {"\x1b" "f", ext(0x21)}, {"\x1bx", ext(0x2D)},
        {"\x1b" "b", ext(0x30)}, {"\x1bn", ext(0x31)}, {"\x1bm", ext(0x32)}, {"\x1bX", ext(0x2D)},
        {"\x1bq", ext(0x10)}, {"\x1bz", ext(0x2C)}, {"\x1b" "1", ext(0x78)},
        // cursor block
        {"\x1b[H", ext(0x47)}, {"\x1b[1~", ext(0x47)}, {"\x1bOH", ext(0x47)}, {"\x1b[A", ext(0x48)},
        {"\x1bOA", ext(0x48)}, {"\x1b[5~", ext(0x49)}, {"\x1b[D", ext(0x4B)}, {"\x1b[C", ext(0x4D)},
        {"\x1b[F", ext(0x4F)}, {"\x1b[4~", ext(0x4F)}, {"\x1b[B", ext(0x50)}, {"\x1b[6~", ext(0x51)},
        {"\x1b[2~", ext(0x52)}, {"\x1b[3~", ext(0x53)}, {"\x1b[1;5D", ext(0x73)}, {"\x1b[1;5C", ext(0x74)},
        {"\x1bOd", ext(0x73)},
        // several keys in one read
        {"\x1b[A\x1b[Bz", ext(0x48) + ext(0x50) + "z"},
        // ESC before ESC is a lone ESC at once
        {"\x1b\x1b[A", "\x1b" + ext(0x48)},
        // ESC before a key with no Alt meaning: both as they are
        {"\x1b\r", "\x1b\r"},
        // unknown complete sequences are swallowed whole
        {"\x1b[1;5A", ""}, {"\x1b[Z", ""}, {"\x1b[[Zq", "q"}, {"\x1bOpq", "q"}, {"\x1b[200~x", "x"},
        // a sequence broken off by a control byte: the byte counts anew
        {"\x1b[12\r", "\r"},
        // UTF-8 characters become their CP437 bytes; others are dropped
        {"\xc3\xa9", "\x82"}, {"\xe2\x96\x91", "\xb0"}, {"\xc2\xa0", "\xff"}, {"\xe2\x82\xac!", "!"},
        {"\xc3" "A", "\xc3" "A"}, {"\x80", "\x80"},
        // a NUL from the terminal would read as the start of an extended key
        {std::string("\0a", 2), "a"},
    };
    for (const auto& c : cases) {
        key_decoder d;
        key_decoder_reset(d);
        EXPECT_EQ(feed(d, c.in), c.out) << "input " << ::testing::PrintToString(c.in);
        EXPECT_EQ(d.npending, 0u) << "input " << ::testing::PrintToString(c.in);
    }
}

TEST(KeyDecoder, SplitSequenceWithinTheWaitIsOneKey) {
    key_decoder d;
    key_decoder_reset(d);
    EXPECT_EQ(feed(d, "\x1b[1", 1000), "");
    EXPECT_EQ(timeout(d, 1040), "");
    EXPECT_EQ(feed(d, "5~", 1040), ext(0x3F));
    EXPECT_EQ(feed(d, "\x1b", 2000), "");
    EXPECT_EQ(feed(d, "O", 2030), "");
    EXPECT_EQ(timeout(d, 2070), "");  // the wait runs from the last byte
    EXPECT_EQ(feed(d, "R", 2070), ext(0x3D));
}

TEST(KeyDecoder, UnfinishedSequencesAfterTheWait) {
    const struct {
        const char* in;
        std::string out;
    } cases[] = {
        {"\x1b", "\x1b"},               // a lone ESC is ESC
        {"\x1bO", ext(0x18)},           // ESC O is Alt-O and the start of F1
        {"\x1b[", "\x1b["},             // otherwise the bytes as they came
        {"\x1b[1;5", "\x1b[1;5"},
        {"\xe2\x96", "\xe2\x96"},
    };
    for (const auto& c : cases) {
        key_decoder d;
        key_decoder_reset(d);
        EXPECT_EQ(feed(d, c.in, 500), "");
        EXPECT_EQ(timeout(d, 500 + key_escape_wait_ms - 1), "") << c.in;
        EXPECT_EQ(timeout(d, 500 + key_escape_wait_ms), c.out) << c.in;
        EXPECT_EQ(timeout(d, 900), "");
        EXPECT_EQ(feed(d, "k", 900), "k");
    }
}

TEST(KeyDecoder, OverlongUnknownSequenceIsSwallowed) {
    key_decoder d;
    key_decoder_reset(d);
    std::string in = "\x1b[" + std::string(40, '1') + ";" + std::string(40, '2') + "~after";
    EXPECT_EQ(feed(d, in), "after");
    EXPECT_EQ(feed(d, "\x1b[A"), ext(0x48));
}

TEST(KeyboardQueue, PushedKeysReadInOrderAndEmptyReadsZero) {
    keyboard_reset();
    EXPECT_FALSE(keyboard_key_waiting());
    EXPECT_EQ(keyboard_read(), 0);
    const std::uint8_t keys[] = {'h', 0, 0x17, 'i'};
    keyboard_push(keys, sizeof keys);
    std::string got;
    while (keyboard_key_waiting()) got += static_cast<char>(keyboard_read());
    EXPECT_EQ(got, std::string("h\0\x17i", 4));
    EXPECT_EQ(keyboard_read(), 0);
}

TEST(KeyboardQueue, DropsBeyondTheLimitAndResetEmpties) {
    keyboard_reset();
    std::vector<std::uint8_t> many(keyboard_queue_limit + 100, 'k');
    many.back() = 'z';
    keyboard_push(many.data(), many.size());
    std::size_t n = 0;
    std::uint8_t last = 0;
    while (keyboard_key_waiting()) {
        last = keyboard_read();
        ++n;
    }
    EXPECT_EQ(n, keyboard_queue_limit);
    EXPECT_EQ(last, 'k');
    keyboard_push(many.data(), 3);
    keyboard_reset();
    EXPECT_FALSE(keyboard_key_waiting());
}

TEST(KeyboardQueue, TerminalKeysAreQueuedWholeOrNotAtAll) {
    use_virtual_clock(testing_support::default_start());
    keyboard_reset();
    std::vector<std::uint8_t> fill(keyboard_queue_limit - 1, 'k');
    keyboard_push(fill.data(), fill.size());
    const std::uint8_t up[] = {0x1B, '[', 'A'};
    keyboard_feed(up, sizeof up);  // two bytes, room for one: dropped
    std::size_t n = 0;
    while (keyboard_key_waiting()) {
        EXPECT_EQ(keyboard_read(), 'k');
        ++n;
    }
    EXPECT_EQ(n, fill.size());
    keyboard_feed(up, sizeof up);
    ASSERT_TRUE(keyboard_key_waiting());
    EXPECT_EQ(keyboard_read(), 0);
    EXPECT_EQ(keyboard_read(), 0x48);
}

}  // namespace
