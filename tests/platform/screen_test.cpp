#include "platform/console/screen.h"
#include "platform/sstr.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace platform;

// The first n characters of an absolute row.
std::string row(int r, int n = 10) { return std::string(screen_row_text(r).substr(0, n)); }

class ScreenTest : public ::testing::Test {
protected:
    // DOOR_ROWS is removed so that a value in the caller's environment cannot reach the tests.
    void SetUp() override {
        unsetenv("DOOR_ROWS");
        screen_init(25);
    }
};

TEST_F(ScreenTest, StartsBlankWithGreyOnBlackAndClampsRows) {
    EXPECT_EQ(screen_rows(), 25);
    EXPECT_EQ(screen_cell(80, 25).ch, ' ');
    EXPECT_EQ(screen_cell(1, 1).attr, 0x07);
    EXPECT_EQ(screen_where_x(), 1);
    EXPECT_EQ(screen_where_y(), 1);
    EXPECT_EQ(window_bottom(), 25);
    // Row counts are clamped and not refused: 2 becomes 4, and 1000 becomes max_screen_rows.
    screen_init(2);
    EXPECT_EQ(screen_rows(), 4);
    screen_init(1000);
    EXPECT_EQ(screen_rows(), max_screen_rows);
    EXPECT_EQ(window_bottom(), max_screen_rows);
}

struct teletype_case {
    const char* name;
    std::string bytes;
    // An empty row2 means that the second row is not checked; x and y are the cursor after the
    // write.
    std::string row1, row2;
    int x, y;
    std::uint32_t bells;
};

TEST_F(ScreenTest, TeletypeRules) {
    const teletype_case cases[] = {
        {"carriage return", "AB\rC", "CB", "", 2, 1, 0},
        {"line feed keeps the column", "A\nB", "A", " B", 3, 2, 0},
        {"backspace moves without erasing", "ABC\b\bX", "AXC", "", 3, 1, 0},
        {"backspace stops at the edge", "\b\bA", "A", "", 2, 1, 0},
        {"bell rings and draws nothing", "A\x07" "B", "AB", "", 3, 1, 1},
        {"other control bytes are glyphs", std::string("\x01\x1b\x00Z", 4), std::string("\x01\x1b\x00Z", 4), "", 5, 1, 0},
        {"CP437 bytes as they are", "\xB0\xDB\xFF", "\xB0\xDB\xFF", "", 4, 1, 0},
        {"wrap at column 80", std::string(80, 'x') + "Z", std::string(10, 'x'), "Z", 2, 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        screen_init(25);
        screen_write(c.bytes);
        // Compares only as many characters as the case expects, so anything further right on the
        // row goes unchecked.
        EXPECT_EQ(row(1, static_cast<int>(c.row1.size())), c.row1);
        if (!c.row2.empty()) {
            EXPECT_EQ(row(2, static_cast<int>(c.row2.size())), c.row2);
        }
        EXPECT_EQ(screen_where_x(), c.x);
        EXPECT_EQ(screen_where_y(), c.y);
        EXPECT_EQ(screen_bells(), c.bells);
    }
}

TEST_F(ScreenTest, ScrollsOnlyTheWindowAndBlanksInTheCurrentAttribute) {
    screen_write("outside");  // row 1, left of the window
    screen_window(5, 2, 20, 4);
    screen_set_attr(0x1E);
    // The window has three rows, so the fourth line scrolls "one" away and leaves the others on
    // absolute rows 2 to 4. "four" ends with the cursor at window column 5, row 3.
    screen_write("one\r\ntwo\r\nthree\r\nfour");
    EXPECT_EQ(row(1), "outside   ");
    EXPECT_EQ(row(2, 12), "    two     ");
    EXPECT_EQ(row(3, 12), "    three   ");
    EXPECT_EQ(row(4, 12), "    four    ");
    EXPECT_EQ(row(5, 12), std::string(12, ' '));
    EXPECT_EQ(screen_cell(20, 4).attr, 0x1E);  // the new bottom row
    EXPECT_EQ(screen_cell(21, 4).attr, 0x07);  // right of the window: untouched
    EXPECT_EQ(screen_where_x(), 5);
    EXPECT_EQ(screen_where_y(), 3);
}

TEST_F(ScreenTest, WritingTheWindowsLastCellScrollsAtOnce) {
    screen_window(1, 1, 80, 3);
    screen_goto(1, 3);
    // The 80th character fills the bottom right cell and scrolls without waiting for another one:
    // the b's move up to row 2, row 3 is blank, and the cursor is at column 1.
    screen_write(std::string(80, 'b'));
    EXPECT_EQ(row(2, 3), "bbb");
    EXPECT_EQ(row(3, 3), "   ");
    EXPECT_EQ(screen_where_y(), 3);
    EXPECT_EQ(screen_where_x(), 1);
}

// A full-width window turns its rows round when it scrolls: after many
// scrolls its rows are still in order and the rows above and below it (the
// status bar) are what they were.
TEST_F(ScreenTest, AFullWidthWindowScrolledManyTimesKeepsItsRowsInOrder) {
    screen_write("above");
    screen_goto(1, 5);
    screen_write("below");
    screen_window(1, 2, 80, 4);
    for (int i = 0; i < 1000; ++i) {
        screen_write("line " + std::to_string(i));
        if (i < 999) screen_write("\r\n");
    }
    EXPECT_EQ(row(1, 5), "above");
    EXPECT_EQ(row(2, 8), "line 997");
    EXPECT_EQ(row(3, 8), "line 998");
    EXPECT_EQ(row(4, 8), "line 999");
    EXPECT_EQ(row(5, 5), "below");
    screen_goto(1, 1);
    screen_clear_eol();
    EXPECT_EQ(row(2, 8), std::string(8, ' '));
    EXPECT_EQ(row(3, 8), "line 998");
}

// The same for full-width windows of every height at several tops (the
// turn of the row order takes windows of 17 to 33 rows in two blocks, other
// heights by a plain move): after 60 lines each row of the window holds the
// line it should, in the attribute it was written in, and the rows outside
// the window are untouched.
TEST_F(ScreenTest, FullWidthWindowsOfEveryHeightScrollInOrder) {
    for (int top : {1, 2, 7}) {
        for (int bottom = top; bottom <= 50; ++bottom) {
            SCOPED_TRACE(std::to_string(top) + ".." + std::to_string(bottom));
            screen_init(50);
            for (int r = 1; r <= 50; ++r) {
                screen_goto(1, r);
                screen_write("outside " + std::to_string(r));
            }
            screen_window(1, top, 80, bottom);
            for (int i = 0; i < 60; ++i) {
                screen_set_attr(static_cast<std::uint8_t>(i));
                screen_write("line " + std::to_string(i));
                if (i < 59) screen_write("\r\n");
            }
            const int height = bottom - top + 1;
            for (int r = 1; r <= 50; ++r) {
                if (r < top || r > bottom) {
                    ASSERT_EQ(row(r, 12), ("outside " + std::to_string(r) + "    ").substr(0, 12)) << r;
                    continue;
                }
                const int line = 59 - (bottom - r);
                if (line < 0 || 59 - line >= height) continue;
                ASSERT_EQ(row(r, 8), ("line " + std::to_string(line) + "   ").substr(0, 8)) << r;
                ASSERT_EQ(screen_cell(1, r).attr, line) << r;
            }
        }
    }
}

TEST_F(ScreenTest, ClearWindowAndClearToEndOfLine) {
    screen_write("0123456789\r\nabcdefghij");
    screen_window(3, 1, 6, 2);
    screen_set_attr(0x70);
    // Window column 2 is absolute column 4, so the clear takes columns 4 to 6, "def", and stops at
    // the window's edge. The cursor does not move.
    screen_goto(2, 2);
    screen_clear_eol();
    EXPECT_EQ(row(2), "abc   ghij");
    EXPECT_EQ(screen_cell(4, 2).attr, 0x70);
    EXPECT_EQ(screen_where_x(), 2);
    // Blanks absolute columns 3 to 6 of both rows, "2345" and what is left of "cdef", and homes
    // the cursor.
    screen_clear_window();
    EXPECT_EQ(row(1), "01    6789");
    EXPECT_EQ(row(2), "ab    ghij");
    EXPECT_EQ(screen_where_x(), 1);
    EXPECT_EQ(screen_where_y(), 1);
}

// Blanking takes whole rows and parts of rows in blocks of cells: from
// every column of windows of several widths, exactly the cells from the
// cursor to the window's right edge become blanks in the current attribute.
TEST_F(ScreenTest, ClearToEndOfLineFromEveryColumnOfEveryWidth) {
    for (int left : {1, 2, 9, 44, 65, 73, 80}) {
        for (int column = 1; column <= 81 - left; ++column) {
            SCOPED_TRACE(std::to_string(left) + " " + std::to_string(column));
            screen_init(25);
            screen_goto(1, 3);
            screen_write(std::string(80, 'x'));
            screen_window(left, 1, 80, 25);
            screen_goto(column, 3);
            screen_set_attr(0x5A);
            screen_clear_eol();
            for (int c = 1; c <= 80; ++c) {
                const bool blank = c >= left + column - 1;
                ASSERT_EQ(screen_cell(c, 3).ch, blank ? ' ' : 'x') << c;
                ASSERT_EQ(screen_cell(c, 3).attr, blank ? 0x5A : 0x07) << c;
            }
            EXPECT_EQ(row(4, 80), std::string(80, ' '));
        }
    }
}

TEST_F(ScreenTest, GotoIsWindowRelativeAndClamped) {
    // This window is 20 columns by 5 rows, so (21, 9) is clamped to (20, 5) and zero or negative
    // values to 1.
    screen_window(11, 6, 30, 10);
    EXPECT_EQ(screen_where_x(), 1);  // a new window homes the cursor
    const struct { int col, row, x, y; } cases[] = {
        {5, 3, 5, 3}, {0, 0, 1, 1}, {-7, 2, 1, 2}, {21, 9, 20, 5}, {1000, 1000, 20, 5},
    };
    for (const auto& c : cases) {
        screen_goto(c.col, c.row);
        EXPECT_EQ(screen_where_x(), c.x) << c.col << "," << c.row;
        EXPECT_EQ(screen_where_y(), c.y) << c.col << "," << c.row;
    }
    screen_write("#");  // the window's last cell: the window scrolls at once
    // The character was written at absolute (30, 10) and the scroll carried it up to row 9.
    EXPECT_EQ(screen_cell(30, 9).ch, '#');
    EXPECT_EQ(screen_cell(31, 10).ch, ' ');
}

TEST_F(ScreenTest, RefusesAnEmptyWindowAndClampsALargeOne) {
    screen_window(1, 1, 80, 23);
    // The right edge 9 lies left of the left edge 10, so the call is ignored and the earlier
    // window stays. Bounds that are merely too large are cut to the screen.
    screen_window(10, 5, 9, 8);
    EXPECT_EQ(window_left(), 1);
    EXPECT_EQ(window_bottom(), 23);
    screen_window(0, 0, 200, 200);
    EXPECT_EQ(window_left(), 1);
    EXPECT_EQ(window_right(), 80);
    EXPECT_EQ(window_bottom(), 25);
}

TEST_F(ScreenTest, HiddenCursorShowsAgainWithTheNextWrite) {
    screen_goto(7, 4);
    screen_hide_cursor();
    EXPECT_TRUE(screen_cursor_hidden());
    EXPECT_EQ(screen_where_x(), 7);
    // Changing the window, moving the cursor and clearing a line all leave the cursor hidden; it
    // reappears with the written character.
    screen_window(1, 1, 80, 23);
    screen_goto(3, 2);
    screen_clear_eol();
    EXPECT_TRUE(screen_cursor_hidden());
    EXPECT_EQ(screen_where_x(), 3);
    screen_write("x");
    EXPECT_FALSE(screen_cursor_hidden());
    EXPECT_EQ(screen_cell(3, 2).ch, 'x');
}

TEST_F(ScreenTest, GenerationMovesOnEveryChange) {
    auto g = screen_generation();
    screen_write("");
    EXPECT_EQ(screen_generation(), g);
    screen_write("a");
    EXPECT_GT(screen_generation(), g);
    g = screen_generation();
    // A bell draws nothing but still counts as a change, unlike the empty write above.
    screen_write("\x07");
    EXPECT_GT(screen_generation(), g);
}

TEST_F(ScreenTest, BiosRowsFromDoorRows) {
    const struct { const char* value; int rows; } cases[] = {
        {"50", 50}, {"25", 25}, {"500", max_screen_rows}, {"abc", 25}, {"", 25}, {"0", 25}, {"-3", 25}, {"43x", 25},
    };
    // A value counts only if the whole text is a positive number: "43x" falls back to 25 and is
    // not read as 43, while 500 is cut to the maximum.
    for (const auto& c : cases) {
        setenv("DOOR_ROWS", c.value, 1);
        EXPECT_EQ(screen_bios_rows(), c.rows) << c.value;
    }
    unsetenv("DOOR_ROWS");
    EXPECT_EQ(screen_bios_rows(), 25);  // no terminal attached
}

}  // namespace

namespace {

// A stand-in for the ANSI interpreter: records what follows each ESC,
// takes the bytes up to and with the first 'x' (all of them when there is
// none) and sets attribute 1Fh, so that the order of drawing shows.
struct escape_log {
    std::vector<std::string> seen;
};
std::size_t take_to_x(void* context, std::string_view after) {
    static_cast<escape_log*>(context)->seen.emplace_back(after);
    platform::screen_set_attr(0x1F);
    const std::size_t x = after.find('x');
    return x == std::string_view::npos ? after.size() : x + 1;
}

}  // namespace

TEST_F(ScreenTest, WriteWithEscapesHandsEachSequenceOnAndDrawsTheRest) {
    const struct {
        const char* name;
        std::string bytes;
        std::vector<std::string> seen;
        std::string row1;
        int x;
        bool drawn;  // the cursor shows again and the generation moves
    } cases[] = {
        {"text only", "plain text", {}, "plain text", 11, true},
        {"a sequence between texts", "ab\x1b" "12xcd", {"12xcd"}, "abcd", 5, true},
        {"sequences only", "\x1b" "1x\x1bx", {"1x\x1bx", "x"}, "", 1, false},
        {"an ESC at the end", "ab\x1b", {""}, "ab", 3, true},
        {"a sequence left open takes the rest", "ab\x1b" "123\r\ncd", {"123\r\ncd"}, "ab", 3, true},
        {"controls around a sequence", "a\rb\x1bxx\x07", {"xx\x07"}, "bx", 3, true},
        {"a long run up to an ESC", std::string(40, 'g') + "\x1bxh", {"xh"}, std::string(40, 'g') + "h", 42, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        screen_init(25);
        screen_hide_cursor();
        const auto g = screen_generation();
        escape_log log;
        screen_write_with_escapes(c.bytes, take_to_x, &log);
        EXPECT_EQ(log.seen, c.seen);
        EXPECT_EQ(row(1, 50), (c.row1 + std::string(50, ' ')).substr(0, 50));
        EXPECT_EQ(screen_where_x(), c.x);
        EXPECT_EQ(!screen_cursor_hidden(), c.drawn);
        EXPECT_EQ(screen_generation() != g, c.drawn);
    }
    // Text after a sequence is drawn in the attribute the sequence set.
    screen_init(25);
    escape_log log;
    screen_write_with_escapes("a\x1bxb", take_to_x, &log);
    EXPECT_EQ(screen_cell(1, 1).attr, 0x07);
    EXPECT_EQ(screen_cell(2, 1).attr, 0x1F);
}
