// The local screen draws the same whatever pieces the door's output comes
// in: a stream written whole, in pieces of random lengths, or one byte at a
// time (every sequence split, every glyph run one cell long) leaves the same
// cells, attributes, cursor, window, saved position and interpreter state.
// The whole-stream writes take the screen's block paths (16 glyphs at a
// time, stops found in a block, the overlapping last block) and the
// interpreter's remembered short sequences; the byte at a time writes take
// the one-cell path and the parse of a sequence split over writes.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "io/console.h"
#include "platform/console/screen.h"
#include "tests/io/visible_state.h"

namespace {

struct start {
    int rows;
    int left, top, right, bottom;
    int column, row;
    std::uint8_t attr;
};

void set_up(const start& s) {
    console = console_state{};
    platform::screen_init(s.rows);
    platform::screen_window(s.left, s.top, s.right, s.bottom);
    platform::screen_goto(s.column, s.row);
    platform::screen_set_attr(s.attr);
}

std::string state(int rows = platform::max_screen_rows) { return console_testing::visible_state(rows); }

// A stream from an alphabet weighted towards what makes edges: sequences
// (whole, broken, with odd bytes inside), the teletype controls, long and
// short glyph runs, control bytes that are glyphs.
std::string random_stream(std::mt19937& rng, std::size_t size) {
    static const char* const sequences[] = {
        "\x1b[0;1;36m", "\x1b[1;33;44m", "\x1b[0m", "\x1b[m", "\x1b[5;37;41m", "\x1b[2J", "\x1b[K", "\x1b[s", "\x1b[u",
        "\x1b[H", "\x1b[3;70H", "\x1b[99;99f", "\x1b[2A", "\x1b[5B", "\x1b[30C", "\x1b[D", "\x1b[?25h", "\x1b[",
        "\x1b", "\x1b[12;", "\x1b[300;2H", "\x1b[;;;;;;;;;;;;1m", "\x1b[\r\n2;2H"};
    std::string s;
    auto pick = [&rng](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    while (s.size() < size) {
        switch (pick(10)) {
        case 0:
        case 1:
            s += sequences[pick(std::size(sequences))];
            break;
        case 2:
            s += "\r\n"[pick(2)];
            break;
        case 3:
            s += "\r\n\b\x07\x1b"[pick(5)];
            break;
        case 4:
            s += static_cast<char>(pick(32));
            break;
        case 5:
            s += static_cast<char>(pick(256));
            break;
        default: {
            // A run of glyphs of 1 to 100 bytes, now and then with a stop inside.
            const std::size_t n = 1 + pick(100);
            for (std::size_t k = 0; k < n; ++k) s += static_cast<char>(pick(50) == 0 ? "\r\n\b\x07\x1b"[pick(5)] : 0x20 + pick(224));
        }
        }
    }
    return s;
}

TEST(ConsolePieces, AStreamDrawsTheSameInAnyPieces) {
    std::mt19937 rng(27);
    const start starts[] = {
        {25, 1, 1, 80, 25, 1, 1, 0x07},   // the whole screen
        {25, 1, 1, 80, 23, 1, 23, 0x1E},  // the caller's window above the status line, cursor at its bottom
        {25, 1, 2, 80, 4, 70, 2, 0x07},   // a full-width window of three rows
        {25, 10, 5, 30, 9, 15, 3, 0x4F},  // a narrow window
        {6, 79, 1, 80, 6, 2, 1, 0x87},    // two columns wide
        {25, 40, 10, 40, 10, 1, 1, 0x07}, // a single cell
        {100, 1, 1, 80, 100, 60, 100, 0x70},
    };
    for (int round = 0; round < 300; ++round) {
        const start& st = starts[round % std::size(starts)];
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string stream = random_stream(rng, 1 + rng() % 3000);

        set_up(st);
        console_write(stream);
        const std::string whole = state();

        set_up(st);
        for (char c : stream) console_write(std::string_view(&c, 1));
        ASSERT_EQ(state(), whole) << "byte at a time";

        set_up(st);
        for (std::size_t i = 0; i < stream.size();) {
            const std::size_t n = std::min(stream.size() - i, static_cast<std::size_t>(1 + rng() % 300));
            console_write(std::string_view(stream).substr(i, n));
            i += n;
        }
        ASSERT_EQ(state(), whole) << "random pieces";
    }
}

// The runs of glyphs around the block size and the window's edge: each
// length from 1 to 90 written at each start column of a window, with the
// stop byte right after the run or none, and more glyphs after the stop
// (so that the stop falls in either half of a block).
TEST(ConsolePieces, GlyphRunsOfEveryLengthAtEveryColumn) {
    for (int width : {80, 37, 16, 15}) {
        for (int column = 1; column <= width; ++column) {
            for (std::size_t len = 1; len <= 90; ++len) {
                for (const char* after : {"", "\x1b[1;31mX", "\r", "\n", "\b!", "\x07", "\x1b[0mtwelve bytes", "\rtwelve bytes",
                                          "\ntwelve bytes", "\x07twelve bytes"}) {
                    SCOPED_TRACE(std::to_string(width) + " " + std::to_string(column) + " " + std::to_string(len) + " " + after);
                    std::string text;
                    for (std::size_t k = 0; k < len; ++k) text += static_cast<char>('A' + k % 26);
                    text += after;
                    const start st{25, 81 - width, 3, 80, 6, column, 4, 0x1B};
                    set_up(st);
                    console_write(text);
                    const std::string whole = state(8);
                    set_up(st);
                    for (char c : text) console_write(std::string_view(&c, 1));
                    ASSERT_EQ(state(8), whole);
                }
            }
        }
    }
}

}  // namespace

namespace {

// A short SGR sequence met again is run from what its first parse left:
// its effect must still depend on the state it meets (bold and blink kept
// from the attribute) exactly as a parse would; cursor moves between them
// (parsed each time) act from where the cursor is.
TEST(ConsolePieces, ASequenceMetAgainActsOnTheStateItMeets) {
    const start st{25, 1, 1, 80, 25, 1, 1, 0x07};
    set_up(st);
    const struct {
        const char* text;  // eight glyphs follow each sequence
        std::uint8_t attr;
        int x, y;
    } steps[] = {
        {"\x1b[1;31mAAAAAAAA", 0x0C, 9, 1},
        {"\x1b[5mBBBBBBBB", 0x8C, 17, 1},
        {"\x1b[1;31mCCCCCCCC", 0x8C, 25, 1},  // met again: blink kept
        {"\x1b[0mDDDDDDDD", 0x07, 33, 1},
        {"\x1b[1;31mEEEEEEEE", 0x0C, 41, 1},  // met again: blink now off
        {"\x1b[44mFFFFFFFF", 0x1C, 49, 1},
        {"\x1b[0mGGGGGGGG", 0x07, 57, 1},
        {"\x1b[5;9HHHHHHHHH", 0x07, 17, 5},
        {"\x1b[2BIIIIIIII", 0x07, 25, 7},
        {"\x1b[2BJJJJJJJJ", 0x07, 33, 9},  // met again: moves on from where it is
        {"\x1b[5;9HKKKKKKKK", 0x07, 17, 5},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.text);
        console_write(s.text);
        EXPECT_EQ(console_attr(), s.attr);
        EXPECT_EQ(console_where_x(), s.x);
        EXPECT_EQ(console_where_y(), s.y);
        EXPECT_EQ(platform::screen_cell(s.x - 1, s.y).attr, s.attr);
    }
    EXPECT_FALSE(console.ansi.in_sequence);
}

}  // namespace

namespace {

// A line end written on its own takes a path of its own: it must leave
// what CR and LF written one at a time leave, wherever the cursor is (at
// the window's bottom it scrolls, in narrow windows too), and inside a
// sequence left open it is no line end at all.
TEST(ConsolePieces, ALineEndWrittenAloneActsAsItsTwoBytes) {
    const start starts[] = {
        {25, 1, 1, 80, 25, 40, 3, 0x07},   // mid-screen
        {25, 1, 1, 80, 23, 80, 23, 0x1E},  // last cell of the caller's window
        {25, 1, 2, 80, 4, 1, 3, 0x07},     // bottom of a short full-width window
        {25, 10, 5, 30, 9, 21, 5, 0x4F},   // a narrow window's last row and column
        {6, 80, 6, 80, 6, 1, 1, 0x87},     // a single cell
    };
    const char* const before[] = {"", "text", "\x1b[1;31mred", "\x1b[12;", "\x1b", "\x1b[5;5Hx\x07"};
    for (const auto& st : starts) {
        for (const char* b : before) {
            SCOPED_TRACE(std::string(b) + " at " + std::to_string(st.column) + "," + std::to_string(st.row));
            set_up(st);
            console_write(b);
            console_write("\r\n");
            console_write("after");
            const std::string alone = state();
            set_up(st);
            console_write(b);
            console_write("\r");
            console_write("\n");
            console_write("after");
            ASSERT_EQ(state(), alone);
        }
    }
}

}  // namespace
