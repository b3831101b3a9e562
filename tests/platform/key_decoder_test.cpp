// The key decoder with the caller's table: byte tables, every sequence split
// at every byte, and the half-second ESC wait as an event.
#include "platform/console/key_decoder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace platform;

void collect(void* ctx, std::uint8_t b) { *static_cast<std::string*>(ctx) += static_cast<char>(b); }

std::string feed(key_decoder& d, const std::string& in, std::uint64_t at = 1000) {
    std::string out;
    for (unsigned char b : in) key_decoder_feed(d, b, at, key_sink{collect, &out});
    return out;
}

std::string timeout(key_decoder& d, std::uint64_t at) {
    std::string out;
    key_decoder_timeout(d, at, key_sink{collect, &out});
    return out;
}

std::string ext(std::uint8_t scan) { return std::string(1, '\0') + static_cast<char>(scan); }

key_decoder caller_decoder() {
    key_decoder d;
    key_decoder_reset(d, caller_key_table);
    return d;
}

TEST(CallerKeys, SequencesOfEveryFamilyBecomePcKeysHoweverTheyAreSplit) {
    const struct {
        std::string in, out;
    } cases[] = {
        // ordinary bytes, CP437 bytes among them, pass as they are
        {"a", "a"}, {"\r", "\r"}, {"\x7f", "\x7f"}, {"\x82\xc4\xff", "\x82\xc4\xff"}, {"\xc3\xa9", "\xc3\xa9"},
        // ANSI and SS3 cursor keys
        {"\x1b[A", ext(0x48)}, {"\x1b[B", ext(0x50)}, {"\x1b[C", ext(0x4D)}, {"\x1b[D", ext(0x4B)},
        {"\x1bOA", ext(0x48)}, {"\x1bOD", ext(0x4B)},
        // the door's own forms of Home, End, Ins, PgDn, PgUp
        {"\x1b[H", ext(0x47)}, {"\x1bOH", ext(0x47)}, {"\x1b[K", ext(0x4F)}, {"\x1b[R", ext(0x4F)},
        {"\x1bOR", ext(0x4F)}, {"\x1b[n", ext(0x52)}, {"\x1b[q", ext(0x51)}, {"\x1b[r", ext(0x49)},
        // VT220, Linux console, rxvt, xterm
        {"\x1b[1~", ext(0x47)}, {"\x1b[2~", ext(0x52)}, {"\x1b[3~", ext(0x53)}, {"\x1b[4~", ext(0x4F)},
        {"\x1b[5~", ext(0x49)}, {"\x1b[6~", ext(0x51)}, {"\x1b[7~", ext(0x47)}, {"\x1b[8~", ext(0x4F)},
        {"\x1b[F", ext(0x4F)}, {"\x1bOF", ext(0x4F)}, {"\x1b[1;5D", ext(0x73)}, {"\x1b[1;5C", ext(0x74)},
        {"\x1bOd", ext(0x73)}, {"\x1bOc", ext(0x74)},
        // BBS terminals
        {"\x1b[@", ext(0x52)}, {"\x1b[V", ext(0x49)}, {"\x1b[U", ext(0x51)},
        // doorway mode: NUL and a scan code
        {std::string("\0H", 2), ext(0x48)}, {std::string("\0\0H", 3), ext(0x48)},
        // complete sequences the table does not know are swallowed whole:
        // function keys, modified keys, a cursor position report, bracketed paste
        {"\x1bOP", ""}, {"\x1b[15~", ""}, {"\x1b[1;2A", ""}, {"\x1b[24;80R", ""}, {"\x1b[200~x", "x"},
        {"\x1b[?1;2c", ""},
        // ESC before a key that begins no sequence: ESC, then the key
        {"\x1bx", "\x1bx"}, {"\x1b\r", "\x1b\r"}, {"\x1b\x1b[A", "\x1b" + ext(0x48)},
        // a sequence broken off by a control byte: the byte counts anew
        {"\x1b[12\r", "\r"},
        // several keys at once
        {"\x1b[A\x1b[3~z", ext(0x48) + ext(0x53) + "z"},
    };
    for (const auto& c : cases) {
        for (std::size_t cut = 0; cut <= c.in.size(); ++cut) {
            key_decoder d = caller_decoder();
            std::string got = feed(d, c.in.substr(0, cut));
            got += feed(d, c.in.substr(cut));
            EXPECT_EQ(got, c.out) << ::testing::PrintToString(c.in) << " cut at " << cut;
            EXPECT_EQ(d.npending, 0u) << ::testing::PrintToString(c.in);
        }
    }
}

TEST(CallerKeys, TheHalfSecondWaitSettlesWhatIsLeftUnfinished) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"\x1b", "\x1b"},  // a lone ESC is ESC, after half a second
        {"\x1b[", ""},     // a sequence cut short is dropped: nothing of it is typed
        {"\x1b[1;5", ""},
        {"\x1bO", ""},
        {std::string(1, '\0'), ""},
    };
    for (const auto& c : cases) {
        key_decoder d = caller_decoder();
        EXPECT_EQ(feed(d, c.in, 1000), "");
        EXPECT_EQ(timeout(d, 1000 + caller_escape_wait_ms - 1), "") << ::testing::PrintToString(c.in);
        EXPECT_EQ(timeout(d, 1000 + caller_escape_wait_ms), c.out) << ::testing::PrintToString(c.in);
        EXPECT_EQ(d.npending, 0u);
        EXPECT_EQ(feed(d, "k", 2000), "k");
    }
    // The wait runs from the last byte: a sequence typed slowly still counts.
    key_decoder d = caller_decoder();
    EXPECT_EQ(feed(d, "\x1b", 1000), "");
    EXPECT_EQ(feed(d, "[", 1400), "");
    EXPECT_EQ(timeout(d, 1800), "");
    EXPECT_EQ(feed(d, "3", 1800), "");
    EXPECT_EQ(feed(d, "~", 2200), ext(0x53));
}

}  // namespace
