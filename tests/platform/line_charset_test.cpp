// The caller's character set: the line's settings, UTF-8 both ways over a
// real socket, and the question a ,auto line asks the terminal, with a
// terminal that answers, one that answers as a CP437 terminal does, one that
// does not answer and one whose answer comes late.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/cp437.h"
#include "platform/line/line.h"
#include "platform/line/line_codec.h"
#include "tests/common/testing.h"
#include "tests/platform/line_fixture.h"

using namespace platform;
using namespace line_testing;

namespace {

std::string utf8_of(const std::string& cp437) {
    std::string s;
    for (unsigned char c : cp437) s += c < 0x80 ? std::string(1, static_cast<char>(c)) : std::string(cp437_to_utf8(c));
    return s;
}

struct line_charset_test : line_fixture {};

}  // namespace

TEST(line_options, suffixes_in_any_order) {
    const struct {
        const char* in;
        const char* place;
        bool telnet;
        line_charset charset;
    } rows[] = {
        {"fd:3", "fd:3", false, line_charset::cp437},
        {"fd:3,telnet", "fd:3", true, line_charset::cp437},
        {"fd:3,utf8", "fd:3", false, line_charset::utf8},
        {"stdio,telnet,utf8", "stdio", true, line_charset::utf8},
        {"stdio,auto,telnet", "stdio", true, line_charset::detect},
        {"/dev/ttyS0,cp437", "/dev/ttyS0", false, line_charset::cp437},
        {"fd:3,utf8,cp437", "fd:3", false, line_charset::cp437},  // the last one given wins
        {"fd:3,cp437,utf8", "fd:3", false, line_charset::utf8},
        {"/dev/tty,odd,utf8", "/dev/tty,odd", false, line_charset::utf8},  // an unknown word is part of the place
        {"", "", false, line_charset::cp437},
    };
    for (const auto& r : rows) {
        std::string value = r.in;
        line_options o = take_line_options(value);
        EXPECT_EQ(value, r.place) << r.in;
        EXPECT_EQ(o.telnet, r.telnet) << r.in;
        EXPECT_EQ(o.charset, r.charset) << r.in;
    }
}

TEST(utf8_to_cp437, characters_become_their_byte_and_broken_ones_are_dropped) {
    const struct {
        std::string in, out;
    } rows[] = {
        {"plain ASCII\r", "plain ASCII\r"},
        {"caf\xC3\xA9", "caf\x82"},                          // é
        {"\xE2\x94\x80\xE2\x94\x90", "\xC4\xBF"},            // ─┐
        {"\xC3\x98re", "?re"},                               // Ø: not in code page 437
        {"\xE2\x82\xAC", "?"},                               // €
        {"\xF0\x9F\x98\x80!", "?!"},                         // an emoji
        {"\xC2\xA0", "\xFF"},                                // no-break space
        {"a\xC3" "b", "ab"},                                 // cut by an ASCII byte
        {"a\xE2\x94" "\xC3\xA9", "a\x82"},                   // cut by another character
        {"\x80\xBF" "x", "x"},                               // continuation bytes without a lead
        {"\xC0\xAF\xC1\x81" "y", "y"},                       // overlong lead bytes
        {"\xE0\x80\xAF" "z", "z"},                           // overlong three-byte form
        {"\xED\xA0\x80" "w", "w"},                           // a surrogate
        {"\xF4\x90\x80\x80" "v", "v"},                       // beyond U+10FFFF
        {"\xF5\xFF\xFE" "u", "u"},                           // bytes UTF-8 never uses
    };
    for (const auto& r : rows) {
        for (std::size_t cut = 0; cut <= r.in.size(); ++cut) {
            utf8_decoder d;
            std::string out(r.in.size(), '\0');
            auto* o = reinterpret_cast<std::uint8_t*>(out.data());
            const auto* in = reinterpret_cast<const std::uint8_t*>(r.in.data());
            std::size_t k = utf8_decode(d, in, cut, o);
            k += utf8_decode(d, in + cut, r.in.size() - cut, o + k);
            out.resize(k);
            EXPECT_EQ(out, r.out) << ::testing::PrintToString(r.in) << " cut at " << cut;
        }
    }
}

TEST(cursor_report, found_with_its_column_among_other_bytes) {
    const struct {
        std::string in;
        bool found;
        std::size_t at, length;
        int column;
    } rows[] = {
        {"\x1b[5;2R", true, 0, 6, 2},       {"ab\x1b[24;80Rcd", true, 2, 8, 80}, {"\x1b[1;3R", true, 0, 6, 3},
        {"\x1b[5;2", false, 0, 0, 0},       {"\x1b[;2R", false, 0, 0, 0},        {"\x1b[5R", false, 0, 0, 0},
        {"\x1b[A\x1b[7;2R", true, 3, 6, 2}, {"\x1b[3~", false, 0, 0, 0},
    };
    for (const auto& r : rows) {
        std::size_t at = 0, length = 0;
        int column = 0;
        bool found = find_cursor_report(reinterpret_cast<const std::uint8_t*>(r.in.data()), r.in.size(), at, length, column);
        EXPECT_EQ(found, r.found) << ::testing::PrintToString(r.in);
        if (found && r.found) {
            EXPECT_EQ(at, r.at);
            EXPECT_EQ(length, r.length);
            EXPECT_EQ(column, r.column);
        }
    }
}

TEST_F(line_charset_test, a_utf8_line_sends_utf8_and_hands_on_cp437) {
    open_socket(",utf8");
    EXPECT_TRUE(line_is_utf8());
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    put_all(all);
    EXPECT_EQ(read_now(sv[1]), utf8_of(all));
    // In one piece, too.
    EXPECT_EQ(line_write(reinterpret_cast<const std::uint8_t*>(all.data()), all.size()), all.size());
    line_flush();
    EXPECT_EQ(read_now(sv[1]), utf8_of(all));
    // The box of the full-screen editor.
    put_all("\xDA\xC4Visual Editor\xC4\xBF");
    EXPECT_EQ(read_now(sv[1]), "\u250C\u2500Visual Editor\u2500\u2510");

    caller_sends("caf\xC3\xA9 \xC3\x98re \xE2\x94\x80\xE2\x94\x90 end\r");
    settle();
    EXPECT_EQ(take_all(), "caf\x82 ?re \xC4\xBF end\r");
    // A character split between two reads is still one.
    caller_sends("\xE2\x94");
    settle();
    EXPECT_EQ(take_all(), "");
    caller_sends("\x80");
    settle();
    EXPECT_EQ(take_all(), "\xC4");
}

TEST_F(line_charset_test, telnet_and_utf8_together) {
    open_socket(",telnet,utf8");
    read_now(sv[1]);  // the telnet offers
    put_all("\xFF\xEC");  // no-break space and infinity: no FFh reaches the wire
    EXPECT_EQ(read_now(sv[1]), "\xC2\xA0\u221E");
    caller_sends("\xFF\xFF\xC3\xA9\xFF\xFD\x01x\r\n");  // IAC IAC is not UTF-8: dropped
    settle();
    EXPECT_EQ(take_all(), "\x82x\r");
}

TEST_F(line_charset_test, a_cp437_line_passes_every_byte_and_never_asks) {
    for (const char* suffix : {"", ",cp437", ",utf8"}) {
        SCOPED_TRACE(suffix);
        TearDown();
        SetUp();
        open_socket(suffix);
        EXPECT_FALSE(line_detects_charset());
        line_detect_charset(1000);
        settle();
        EXPECT_EQ(read_now(sv[1]), "") << "no question asked";
        EXPECT_LE(virtual_elapsed_ms(), 30u) << "no wait";
        EXPECT_EQ(line_is_utf8(), std::string(suffix) == ",utf8");
    }
}

// The terminal's answers: "answered" is in the socket before the question
// goes out (a terminal as quick as a pipe); an answer given after the wait
// ran out is one the door no longer waits for.
TEST_F(line_charset_test, the_question_of_an_auto_line) {
    const struct {
        const char* what;
        std::string before, answer, after;
        bool utf8;
        std::uint64_t waited_at_least;
        std::string kept;
    } rows[] = {
        {"a UTF-8 terminal", "", "\x1b[5;2R", "", true, 0, ""},
        {"a CP437 terminal shows two glyphs", "", "\x1b[5;3R", "", false, 0, ""},
        {"a terminal that does not answer", "", "", "", false, 1000, ""},
        {"keys typed around the answer are kept", "ab", "\x1b[1;2R", "cd", true, 0, "abcd"},
        {"an answer from row 12", "", "\x1b[12", ";2R", true, 0, ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        TearDown();
        SetUp();
        open_socket(",auto");
        EXPECT_TRUE(line_detects_charset());
        EXPECT_FALSE(line_is_utf8());
        if (!r.before.empty() || !r.answer.empty()) caller_sends(r.before + r.answer + r.after);
        std::uint64_t start = virtual_elapsed_ms();
        line_detect_charset(1000);
        std::uint64_t waited = virtual_elapsed_ms() - start;
        EXPECT_GE(waited, r.waited_at_least);
        EXPECT_LE(waited, 1010u);
        EXPECT_EQ(line_is_utf8(), r.utf8);
        EXPECT_EQ(read_now(sv[1]), std::string(charset_probe) + std::string(charset_probe_erase));
        settle();
        EXPECT_EQ(take_all(), r.kept);
        EXPECT_FALSE(line_detects_charset()) << "asked once per call";
        const std::uint8_t line_drawing[] = {'-', 0xC4, '-'};
        EXPECT_EQ(line_write(line_drawing, sizeof line_drawing), sizeof line_drawing);
        line_flush();
        EXPECT_EQ(read_now(sv[1]), r.utf8 ? utf8_of("-\xC4-") : std::string("-\xC4-"))
            << "what the door writes from then on follows the answer";
    }
}

// The answer that comes after the wait is the caller's input as far as the
// line knows (the key decoder swallows it as a sequence it has no use for);
// the line stays CP437.
TEST_F(line_charset_test, a_late_answer_leaves_the_line_cp437) {
    open_socket(",auto");
    line_detect_charset(1000);
    caller_sends("\x1b[5;2R");
    settle();
    EXPECT_FALSE(line_is_utf8());
    EXPECT_EQ(take_all(), "\x1b[5;2R");
}
