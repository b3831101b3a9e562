/*
 * Checks the local console by writing caller output to it and reading back cursor, attribute bytes
 * and screen cells. The console, the screen, the keyboard queue and the output settings are
 * globals shared by the tests, so fresh_console puts them into a known state, through the
 * ConsoleTest fixture and again before the cases of a table. Further tests cover the colour
 * sequences built for the caller, start-up from environment variables, and the caller-side
 * sequences that travel through the output routine back to the same local screen.
 */
#include "io/console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/call.h"
#include "host/exchange.h"
#include "host/hostcfg.h"
#include "io/output.h"
#include "platform/console/keyboard.h"
#include "platform/console/screen.h"
#include "platform/sstr.h"

namespace {

// A clean console on a 25-row screen, without the rest of the door.
void fresh_console() {
    // Assigning a new console_state also drops a half-read sequence and the colour words, so the
    // words are filled in again below.
    console = console_state{};
    const char* words[9] = {"0", "0;1;31", "0;1;32", "0;1;33", "0;1;34", "0;1;35", "0;1;36", "0;1;37", "0"};
    for (int k = 0; k < 9; ++k) console.colour_words[k] = words[k];
    hostcfg.default_colour = "0";
    platform::screen_init(25);
    platform::keyboard_reset();
    // Must follow screen_init: the full window takes its bottom row from the screen height, here
    // 25.
    console_full_window();
    // With graphics off or a capture running the colour functions return empty strings, so both
    // are set for the ordinary case; a test that wants another mode changes them after this call.
    call.graphics_on = true;
    output.capture_active = false;
}

// Rows count from 1. Cells never written read as spaces, so an expected text is padded to n
// characters: "ab " for n = 3.
std::string row(int r, int n = 12) { return std::string(platform::screen_row_text(r).substr(0, n)); }

class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override { fresh_console(); }
};

// x is the column and y the row, both from 1, while a sequence names the row first: "\x1b[2;5H"
// gives x = 5, y = 2.
struct move_case {
    const char* name;
    std::vector<std::string> writes;  // written one after another
    int x, y;
    bool moved;
};

// Relative moves add up: from 10,10 three up and two down give row 9, five right and one left give
// column 14. Parameters wrap at 256 before the clamp to the window, so 261 is column 5 and 256 is
// 0, which becomes row 1. The 14-digit row leaves 255 modulo 256 and ends on row 25.
TEST_F(ConsoleTest, CursorSequences) {
    const move_case cases[] = {
        {"row 2 column 5", {"\x1b[2;5H"}, 5, 2, true},
        {"home without parameters", {"abc\r\nde", "\x1b[H"}, 1, 1, true},
        {"zeros land on 1,1", {"\x1b[9;9H\x1b[0;0H"}, 1, 1, true},
        {"f as H", {"\x1b[7;12f"}, 12, 7, true},
        {"row only", {"\x1b[4H"}, 1, 4, true},
        {"up, down, right, left", {"\x1b[10;10H\x1b[3A\x1b[2B\x1b[5C\x1b[D"}, 14, 9, true},
        {"far off screen is clamped", {"\x1b[12;40H\x1b[200B\x1b[99C"}, 80, 25, true},
        {"far off the top and left", {"\x1b[12;40H\x1b[200A\x1b[200D"}, 1, 1, true},
        {"numbers wrap as bytes (256 is 0)", {"\x1b[10;10H\x1b[256;261H"}, 5, 1, true},
        {"huge numbers", {"\x1b[99999999999999;3H"}, 3, 25, true},
        {"save and restore", {"\x1b[5;10H\x1b[s\x1b[20;70H\x1b[u"}, 10, 5, true},
        {"split across writes", {"\x1b[1", "2;3", "0H"}, 30, 12, true},
        {"text does not count as a move", {"hello"}, 6, 1, false},
        {"private marks are skipped", {"\x1b[?25h"}, 1, 1, false},
        {"1000 parameters", {"\x1b[" + std::string(2000, ';') + "H"}, 1, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // cursor_moved stays set once a sequence has moved the cursor, so each case needs a new
        // state for its own answer.
        fresh_console();
        for (const auto& w : c.writes) console_write(w);
        EXPECT_FALSE(console.ansi.in_sequence);
        EXPECT_EQ(console_where_x(), c.x);
        EXPECT_EQ(console_where_y(), c.y);
        EXPECT_EQ(console.cursor_moved, c.moved);
    }
}

// An attribute byte holds the foreground in bits 0-2, bold in bit 3, the background in bits 4-6
// and blink in bit 7.
struct colour_case {
    const char* name;
    std::uint8_t start;
    std::vector<std::string> writes;
    std::uint8_t attr;
};

// ANSI colour numbers have red and blue swapped against the attribute byte: 33 becomes 6, 44
// becomes 1, and with bold that is 6 + 8 + 16 = 0x1E. An empty parameter counts as 1, so
// "\x1b[;31m" is bold red, yet a bare "\x1b[m" leaves the attribute alone. Only ten parameters
// count: in the long case the 0 and nine 1s use them up, and the 44 has no effect.
TEST_F(ConsoleTest, AttributeSequences) {
    const colour_case cases[] = {
        {"bold yellow on blue", 0x07, {"\x1b[1;33;44m"}, 0x1E},
        {"split after 1;3", 0x07, {"\x1b[1;3", "3m"}, 0x0E},
        {"split after the ESC", 0x07, {"\x1b", "[32m"}, 0x02},
        {"no parameter changes nothing", 0x07, {"\x1b[1;33;44m", "\x1b[m"}, 0x1E},
        {"reset", 0x07, {"\x1b[1;5;31;47m\x1b[0m"}, 0x07},
        {"blink", 0x07, {"\x1b[5m"}, 0x87},
        {"colour map", 0x07, {"\x1b[31;42m"}, 0x24},
        {"bold kept from the attribute", 0x0F, {"\x1b[34m"}, 0x09},
        {"unknown values ignored", 0x07, {"\x1b[38;48;99m"}, 0x07},
        {"parameters past ten are ignored", 0x07, {"\x1b[0;0;0;0;0;0;0;0;0;0;1;44m"}, 0x07},
        {"1000 parameters", 0x07, {"\x1b[0;" + [] { std::string s; for (int i = 0; i < 999; ++i) s += "1;"; return s; }() + "44m"}, 0x0F},
        {"empty parameters keep their 1", 0x07, {"\x1b[;31m"}, 0x0C},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh_console();
        // Comes after fresh_console so that the case starts from its own attribute; bold and blink
        // already in it survive a plain colour change.
        console_set_attr(c.start);
        for (const auto& w : c.writes) console_write(w);
        EXPECT_EQ(console_attr(), c.attr);
        EXPECT_FALSE(console.cursor_moved);
    }
}

TEST_F(ConsoleTest, TextIsDrawnInTheColoursOfTheStream) {
    console_write("A\x1b[1;31mB\x1b[0mC");
    EXPECT_EQ(row(1, 3), "ABC");
    EXPECT_EQ(platform::screen_cell(1, 1).attr, 0x07);
    EXPECT_EQ(platform::screen_cell(2, 1).attr, 0x0C);
    EXPECT_EQ(platform::screen_cell(3, 1).attr, 0x07);
}

TEST_F(ConsoleTest, ClearToEndOfLineOnlyAndClearWindow) {
    console_write("first line\r\nsecond line\r\nthird");
    // The K sequence erases from the cursor to the end of the line even with parameter 2, so "sec"
    // in columns 1 to 3 stays and the cursor does not move.
    console_write("\x1b[2;4H\x1b[2K");
    EXPECT_EQ(row(1), "first line  ");
    EXPECT_EQ(row(2), "sec         ");
    EXPECT_EQ(row(3), "third       ");
    EXPECT_EQ(console_where_x(), 4);
    // Clearing the window also sends the cursor home to 1,1, as the checks below require.
    console_write("\x1b[2J");
    EXPECT_EQ(row(1), std::string(12, ' '));
    EXPECT_EQ(row(3), std::string(12, ' '));
    EXPECT_EQ(console_where_x(), 1);
    EXPECT_EQ(console_where_y(), 1);
}

TEST_F(ConsoleTest, UnfinishedSequenceWaitsForTheNextWrite) {
    console_write("ab\x1b[12;");
    EXPECT_TRUE(console.ansi.in_sequence);
    // The text before the sequence is drawn at once; the blank third column shows that the
    // unfinished bytes are held back.
    EXPECT_EQ(row(1, 3), "ab ");
    // The H completes "12;", whose missing column means 1, so "hello" starts at the left of row
    // 12.
    console_write("Hhello");
    EXPECT_FALSE(console.ansi.in_sequence);
    EXPECT_EQ(console_where_y(), 12);
    EXPECT_EQ(row(12, 6), "hello ");
    // Control bytes inside a sequence are skipped, not drawn.
    console_write("\x1b[\r\n3;1H!");
    EXPECT_EQ(row(3, 2), "! ");
}

// output.current_line records what went through the output routine; local text bypasses it, so the
// caller's prompt must still be there afterwards.
TEST_F(ConsoleTest, LocalTextIsInterpretedAndLeavesCurrentLineAlone) {
    output.current_line = "prompt";
    console_local_text("\x1b[1;37mSysop\r\n");
    EXPECT_EQ(row(1, 5), "Sysop");
    EXPECT_EQ(platform::screen_cell(1, 1).attr, 0x0F);
    EXPECT_EQ(output.current_line, "prompt");
}

// The first hex digit is the background, the second the foreground, and the high bit of each means
// blink and bold. @X4E gives 41 for background 4 and 1;33 for foreground 14. Foreground 7 and
// background 0 are left out, since the leading 0 already sets them. Lower-case digits are refused
// with an empty result.
TEST_F(ConsoleTest, AtXCodes) {
    const struct {
        const char* code;
        const char* seq;
    } cases[] = {
        {"@X1F", "\x1b[0;1;44m"}, {"@X07", "\x1b[0m"},       {"@X4E", "\x1b[0;1;33;41m"},
        {"@X70", "\x1b[0;30;47m"}, {"@X8F", "\x1b[0;1;5m"},   {"@XFE", "\x1b[0;1;33;5;47m"},
        {"@Xff", ""},             {"@X0g", ""},              {"@XG1", ""},
        {"@X", ""},               {"@X:1", "\x1b[0;34;46m"},  // ':' counts as 3, as the arithmetic gives
    };
    for (const auto& c : cases) {
        fresh_console();
        EXPECT_EQ(attribute_sequence(c.code), c.seq) << c.code;
    }
}

TEST_F(ConsoleTest, AtX00RemembersTheLocalColoursAndAtXFFRecreatesThem) {
    console_set_attr(0x1E);
    console.current_colour = "\x1b[0m";
    EXPECT_EQ(attribute_sequence("@X00"), "");
    EXPECT_EQ(console.current_colour, "\x1b[0m");  // nothing built
    EXPECT_EQ(console.saved_attribute, 0x1E);
    // Changes the live attribute so that @XFF can only get blue and yellow from the saved 0x1E.
    console_set_attr(0x07);
    EXPECT_EQ(attribute_sequence("@XFF"), "\x1b[0;1;33;44m");
    console_set_attr(0x8C);
    // A second @X00 replaces the saved attribute: 0x8C is red 4, bold 8 and blink 0x80, hence
    // 1;31;5.
    attribute_sequence("@X00");
    EXPECT_EQ(attribute_sequence("@XFF"), "\x1b[0;1;31;5m");
}

TEST_F(ConsoleTest, ColourSequencesAreEmptyInPlainModeAndWhileCapturing) {
    EXPECT_EQ(colour_sequence("0;1;32"), "\x1b[0;1;32m");
    EXPECT_EQ(console.current_colour, "\x1b[0;1;32m");
    EXPECT_EQ(colour_word(3), "\x1b[0;1;33m");
    EXPECT_EQ(colour_word(8), "\x1b[0m");
    // The words run from 0 to 8; an index past the end yields an empty string.
    EXPECT_EQ(colour_word(9), "");
    for (int mode = 0; mode < 2; ++mode) {
        // Turns graphics on and capture off again, so each pass tests one reason for silence by
        // itself.
        fresh_console();
        if (mode == 0) call.graphics_on = false;
        else output.capture_active = true;
        EXPECT_EQ(colour_sequence("0;1;32"), "");
        EXPECT_TRUE(console.current_colour.empty());
        EXPECT_EQ(colour_word(1), "");
        EXPECT_EQ(attribute_sequence("@X1F"), "");
    }
    output.capture_active = false;
}

TEST_F(ConsoleTest, ColourSequencesAreCut) {
    std::string params(40, '1');
    // Whole, the sequence would be 43 bytes: ESC, the bracket, 40 digits and the m. It is cut to
    // 30 in total.
    EXPECT_EQ(colour_sequence(params).size(), 30u);
    hostcfg.default_colour = "0;1;37;44";  // the host's default colour
    // Word 0 follows hostcfg.default_colour; colour_words[0] still holds "0" here.
    EXPECT_EQ(colour_word(0), "\x1b[0;1;37;44m");
}

TEST_F(ConsoleTest, WindowAndAttributeWrappers) {
    console.caller_rows = 23;
    console_window_height(23);
    EXPECT_EQ(platform::window_bottom(), 23);
    console_full_window();
    EXPECT_EQ(platform::window_bottom(), 25);
    console_goto(0, -1);
    EXPECT_EQ(console_where_x(), 1);
    EXPECT_EQ(console_where_y(), 1);
    console_hide_cursor();
    EXPECT_TRUE(platform::screen_cursor_hidden());

    console_set_attr(0x07);
    console_text_colour(15);
    console_text_background(0);
    EXPECT_EQ(console_attr(), 0x0F);
    // Text colour 0 clears the bold bit too, and background 15 is masked to 7, which leaves 0x70.
    console_text_colour(0);
    console_text_background(15);  // backgrounds have three bits
    EXPECT_EQ(console_attr(), 0x70);
    console_text_colour(128);     // above 15: blinking
    EXPECT_EQ(console_attr(), 0xF0);
    console_save_attribute();
    console_set_attr(0x1F);
    console_restore_attribute();
    EXPECT_EQ(console_attr(), 0xF0);
}

TEST_F(ConsoleTest, LocalKeysComeFromTheKeyboard) {
    EXPECT_FALSE(local_key_waiting());
    // 0 is returned when no key waits, but it is also the first byte of a two-byte key such as 0,
    // 0x44. Only local_key_waiting tells the two apart.
    EXPECT_EQ(read_local_key(), 0);
    const std::uint8_t keys[] = {0, 0x44, 'y'};
    platform::keyboard_push(keys, sizeof keys);
    ASSERT_TRUE(local_key_waiting());
    EXPECT_EQ(read_local_key(), 0);
    EXPECT_EQ(read_local_key(), 0x44);
    EXPECT_EQ(read_local_key(), 'y');
    EXPECT_FALSE(local_key_waiting());
}

}  // namespace

namespace {

struct startup_case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> env;
    bool use_bios;
    int caller_rows;
};

// The caller gets the screen's rows less two, so 50 becomes 48. Three rows are raised to four,
// leaving the caller 2. With use_bios on, DOOR_ROWS is ignored and the screen has 25 rows. /BIO is
// found anywhere inside PCB but only in capitals, and an empty OVCRT counts as not set.
TEST(ConsoleStartup, DirectVideoAndRows) {
    const startup_case cases[] = {
        {"plain", {}, false, 23},
        {"rows from DOOR_ROWS", {{"DOOR_ROWS", "50"}}, false, 48},
        {"a tiny screen", {{"DOOR_ROWS", "3"}}, false, 2},
        {"PCB /BIO alone", {{"PCB", "/BIO"}, {"DOOR_ROWS", "50"}}, true, 23},
        {"PCB /BIO among others", {{"PCB", "/FOSSIL/BIO:3 /X"}, {"DOOR_ROWS", "43"}}, true, 23},
        {"PCB without it", {{"PCB", "/bio"}, {"DOOR_ROWS", "43"}}, false, 41},
        {"OVCRT set", {{"OVCRT", "1"}, {"DOOR_ROWS", "50"}}, true, 23},
        {"OVCRT empty", {{"OVCRT", ""}, {"DOOR_ROWS", "50"}}, false, 48},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The environment outlives a case, so variables of the one before must go first.
        for (const char* v : {"PCB", "OVCRT", "DOOR_ROWS"}) unsetenv(v);
        for (const auto& [k, v] : c.env) setenv(k, v, 1);
        // A leftover attribute that differs from 7 on 0, to show that console_init does not take
        // its colours from it.
        platform::screen_set_attr(0x1E);
        console_init();
        EXPECT_EQ(console.use_bios, c.use_bios);
        EXPECT_EQ(console.caller_rows, c.caller_rows);
        EXPECT_EQ(platform::screen_rows(), c.caller_rows + 2);
        EXPECT_EQ(platform::window_top(), 1);
        EXPECT_EQ(platform::window_bottom(), c.caller_rows + 2);
        EXPECT_EQ(console.foreground, 7);
        EXPECT_EQ(console.background, 0);
        EXPECT_EQ(console.colour_words[4], "0;1;34");
        EXPECT_TRUE(console.current_colour.empty());
        EXPECT_FALSE(console.ansi.in_sequence);
    }
    for (const char* v : {"PCB", "OVCRT", "DOOR_ROWS"}) unsetenv(v);
}

// The caller-side sequences go through the output routine: with the local
// display on, they reach the local screen too and move its cursor.
TEST(CallerSequences, SentThroughOutputEvenInPlainMode) {
    for (bool graphics : {true, false}) {
        SCOPED_TRACE(graphics ? "graphics" : "plain");
        fresh_console();
        output_init();
        call.local_flag = true;
        // Set after fresh_console, which would turn graphics back on.
        call.graphics_on = graphics;
        exchange.rec.display_on.set("-1");
        // Written straight to the console, so current_line holds nothing but the sequences sent
        // below.
        console_write("some text\r\nmore");
        // Arguments are column then row, while the sequence carries the row first.
        position_cursor(5, 2);
        EXPECT_EQ(output.current_line, "\x1b[2;5f");
        EXPECT_EQ(console_where_x(), 5);
        EXPECT_EQ(console_where_y(), 2);
        clear_to_end_of_line();
        EXPECT_EQ(row(2, 6), "more  ");
        EXPECT_EQ(output.current_line, "\x1b[2;5f\x1b[K");
        clear_screen();
        EXPECT_EQ(row(1, 4), "    ");
        EXPECT_EQ(output.current_line, "\x1b[2;5f\x1b[K\x1b[2J");
        output.current_line.clear();
        // The caller's sequence is not clamped to the local 25 rows: row 255 is sent as given.
        position_cursor(80, 255);
        EXPECT_EQ(output.current_line, "\x1b[255;80f");
        output.current_line.clear();
        emit_default_colour();
        // Unlike the cursor and erase sequences, a colour is sent only in graphics mode.
        EXPECT_EQ(output.current_line, graphics ? "\x1b[0m" : "");
    }
}

}  // namespace
