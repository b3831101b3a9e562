// The visual editor's screen as the caller's terminal shows it: layout,
// rows and window sizes, the "--" rows, cursor keys and the ESC rule.
#include "tests/msgentry/visual_session.h"

#include <fcntl.h>
#include <pty.h>

#include <algorithm>
#include <cstdlib>

#include "io/console.h"
#include "io/input.h"
#include "io/output.h"
#include "io/serial.h"
#include "platform/clock.h"
#include "platform/console/terminal.h"
#include "platform/sstr.h"

using namespace visual_testing;

namespace {

using visual_screen = session;

TEST_F(visual_screen, LayoutHeaderBoxRulerWindowAndTimeLine) {
    lines({"first line", "second line"});
    run(leave);
    auto t = screen();
    EXPECT_NE(t->row(1).find("Date:"), std::string::npos) << t->row(1);
    EXPECT_NE(t->row(3).find("From: A CALLER"), std::string::npos) << t->row(3);
    EXPECT_EQ(t->row(1).substr(60), "\xDA\xC4Visual Editor\xC4\xBF");
    EXPECT_EQ(t->row(2).substr(60), "\xB3  Insert Mode  \xB3");
    EXPECT_EQ(t->row(3).substr(60), "\xB3 (Ctrl-Z)=Help \xB3");
    EXPECT_EQ(t->row(4).substr(60), "\xC0\xC4(Escape)=Exit\xC4\xD9");
    EXPECT_EQ(t->row(6), std::string(72, '-'));
    EXPECT_EQ(t->row(7), "first line");
    EXPECT_EQ(t->row(8), "second line");
    EXPECT_EQ(t->row(23), "(0 used, 60 left)");
    expect_window_matches_lines(*t);
    // Leaving puts the cursor at column 1 of the bottom row.
    EXPECT_EQ(t->cursor(), std::make_pair(1, 23));
    // The cursor started at the end of the last line.
    expect_cursor(*screen(true), 12, 2);
    EXPECT_TRUE(output.sysop_keys_enabled);
}

TEST_F(visual_screen, RowsWindowAndScrollStep) {
    struct {
        bool local;
        int page_length;
        int caller_rows;
        int rows;
    } cases[] = {
        {false, 5, 23, 23},    // below 10: the console's caller rows
        {false, 20, 23, 20},
        {false, 40, 23, 23},   // more than the console has
        {true, 20, 23, 23},    // a local caller always gets the console rows
        {false, 0, 23, 23},
    };
    for (const auto& c : cases) {
        call.local_flag = c.local;
        users.rec.page_length = static_cast<std::uint8_t>(c.page_length);
        console.caller_rows = c.caller_rows;
        run(c.local ? "\x1b" : leave);
        EXPECT_EQ(visual.rows, c.rows) << c.page_length;
        EXPECT_EQ(visual.window_lines, c.rows - 8);
        EXPECT_EQ(visual.scroll_step, c.rows - 11);
    }
    call.local_flag = false;
    users.rec.page_length = 5;
    run(leave);
    EXPECT_EQ(visual.window_lines, 15);
    EXPECT_EQ(visual.scroll_step, 12);
}

// A telnet client that reports its window size (NAWS) has the editor fit
// its screen: wholly on a headless node, and as far as the local screen
// shows as much while a sysop terminal (a pty here) shows it.
TEST_F(visual_screen, ATelnetClientsWindowSizeSetsTheRows) {
    users.rec.page_length = 23;
    int master = -1, slave = -1;
    char name[256];
    winsize ws = {25, 80, 0, 0};
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, &ws), 0);
    fcntl(master, F_SETFL, O_NONBLOCK);
    for (bool sysop : {false, true})
    for (int reported : {20, 14, 40}) {
        SCOPED_TRACE(std::to_string(reported) + (sysop ? " with a sysop terminal" : " headless"));
        if (sysop && !platform::terminal_attached()) {
            setenv("DOOR_CONSOLE", name, 1);
            platform::terminal_attach(false);
            ASSERT_TRUE(platform::terminal_attached());
        }
        com_close();
        setenv("DOOR_COM1", ("fd:" + std::to_string(caller->door_fd) + ",telnet").c_str(), 1);
        com_open();
        input_init();
        caller->received();  // the door's offers
        std::string naws = "\xFF\xFB\x1F\xFF\xFA\x1F";
        naws += std::string(1, '\0') + "\x50" + std::string(1, '\0') + static_cast<char>(reported) + "\xFF\xF0";
        caller->types(naws);
        for (int i = 0; i < 3; ++i) platform::wait_for_ms(10);
        run(leave);
        testing_support::read_now(master);
        EXPECT_EQ(visual.rows, sysop ? std::min(reported, 23) : reported);
        // The time line stands on the last row of the caller's screen.
        auto t = screen(true);
        EXPECT_NE(t->row(visual.rows).find("left"), std::string::npos) << t->row(visual.rows);
    }
    platform::terminal_detach();
    unsetenv("DOOR_CONSOLE");
    close(slave);
    close(master);
}

TEST_F(visual_screen, RowsBeyondMaximumLinesShowDashes) {
    entry.max_lines = 5;
    lines({"one", "two", "three"});
    run(leave);
    auto t = screen();
    EXPECT_EQ(t->row(9), "three");
    EXPECT_EQ(t->row(11), "");
    for (int r = 12; r <= 21; ++r) EXPECT_EQ(t->row(r), "--") << r;
    expect_window_matches_lines(*t);
    // Moving down stops at the last allowed line.
    run(ctrl('X') + ctrl('X') + ctrl('X') + ctrl('X') + leave);
    EXPECT_EQ(visual.cursor_line, 5);
}

TEST_F(visual_screen, EscapeRuleAndCursorSequences) {
    lines({"alpha", "beta", "gamma"});
    struct {
        std::string keys;
        int column, line;
        const char* what;
    } cases[] = {
        {"\x1b[A", 5, 2, "ESC [ A moves up"},
        {"\x1b[A\x1b[A\x1b[B", 5, 2, "up, up, down"},
        {"\x1bOA\x1bOD\x1bOD", 3, 2, "ESC O forms"},
        {"\x1b[H", 1, 3, "home"},
        {"\x1b[H\x1b[K", 6, 3, "end"},
        {"\x1b[H\x1b[C\x1b[C", 3, 3, "right twice"},
        {"\x1b[r", 6, 3, "page up does nothing at the top"},
        {ctrl('W') + ctrl('F'), 6, 3, "word right to the end"},
        {ctrl('E') + ctrl('E') + ctrl('P') + ctrl('D'), 1, 2, "right beyond the end goes down"},
        {ctrl('W') + ctrl('S'), 5, 2, "left at column 1 goes up to the end"},
        {std::string("\0H", 2), 5, 2, "PC extended key Up from the caller"},
        {std::string("\0G\0M", 2 * 2), 2, 3, "PC Home, Right"},
    };
    for (const auto& c : cases) {
        lines({"alpha", "beta", "gamma"});
        visual_init();
        // A lone ESC at the end leaves after half a second without a key.
        run(c.keys + "\x1b");
        EXPECT_FALSE(call.logoff_pending) << c.what;
        auto t = screen(true);
        expect_cursor(*t, c.column, c.line);
        expect_window_matches_lines(*t);
        EXPECT_EQ(line(1), "alpha") << c.what;
    }
}

// ESC is ESC whenever it begins no sequence, also when a key follows at
// once: the caller leaves, and the key is the next command's (not typed
// into the message). A complete sequence the decoder does not know is
// swallowed whole.
TEST_F(visual_screen, EscapeBeforeAnOrdinaryKeyLeavesAndUnknownSequencesAreSwallowed) {
    lines({""});
    run("a\x1b[yb\x1b[1;2Q\x1b[200~c\x1bOzd\x1bx");
    EXPECT_FALSE(call.logoff_pending);
    EXPECT_EQ(line(1), "abcd");
    expect_window_matches_lines(*screen());
}

TEST_F(visual_screen, ScrollingKeepsTheCursorInTheWindow) {
    std::vector<std::string> text;
    for (int i = 1; i <= 40; ++i) text.push_back("line " + std::to_string(i));
    lines(text);
    // Starting at line 40: the view moved down by scroll steps of 12.
    run(leave);
    EXPECT_EQ(visual.top_line, 37);
    expect_cursor(*screen(true), 8, 40);
    std::string up(30, static_cast<char>(5));
    run(up + leave);
    auto t = screen(true);
    expect_cursor(*t, 8, 10);
    expect_window_matches_lines(*t);
    // Each run starts again at the last line (40, top line 37).
    run(ctrl('C') + ctrl('C') + leave);
    t = screen(true);
    expect_cursor(*t, 1, 64);
    EXPECT_EQ(visual.top_line, 61);
    expect_window_matches_lines(*t);
    run(ctrl('R') + leave);
    t = screen(true);
    expect_cursor(*t, 8, 28);
    EXPECT_EQ(visual.top_line, 25);
    expect_window_matches_lines(*t);
}

TEST_F(visual_screen, InsertAndOvertypeBoxAndTheChoiceLasts) {
    lines({"abc"});
    run(ctrl('W') + "X" + ctrl('V') + "Y" + leave);
    EXPECT_EQ(line(1), "XYbc");
    EXPECT_EQ(screen()->row(2).substr(60), "\xB3 Overtype Mode \xB3");
    run(ctrl('W') + "Z" + leave);
    EXPECT_EQ(line(1), "ZYbc");
    EXPECT_EQ(screen()->row(2).substr(60), "\xB3 Overtype Mode \xB3");
}

TEST_F(visual_screen, EndsWhenTheCallerHangsUp) {
    lines({"kept"});
    caller->types("more");
    caller->hangs_up();
    visual_edit();
    EXPECT_TRUE(call.logoff_pending);
    EXPECT_EQ(line(1).substr(0, 4), "kept");
    EXPECT_TRUE(output.sysop_keys_enabled);
}

}  // namespace

namespace {

TEST_F(visual_screen, OnlyWhatChangedIsResent) {
    std::vector<std::string> text;
    for (int i = 1; i <= 10; ++i) text.push_back("line " + std::to_string(i));
    lines(text);
    run(leave);
    const std::string bottom = "\x1b[23;1f";
    ASSERT_GE(sent.size(), bottom.size());
    const std::string redraw = sent.substr(0, sent.size() - bottom.size());
    struct {
        std::string keys;
        std::string extra;  // what the keys add after the first full redraw
    } cases[] = {
        {ctrl('E'), "\x1b[15;7f"},                         // up: the cursor moves, no text
        {ctrl('S'), "\x1b[D"},                             // left: one column back
        {"!", "\x1b[0m!"},                                 // typed at the end: the character only
        {ctrl('W') + ctrl('G'), "\x1b[16;1f\x1b[0mine 10 \x1b[16;1f"},  // delete: the rest of the line
    };
    for (const auto& c : cases) {
        fresh_line();
        lines(text);
        run(c.keys + leave);
        EXPECT_EQ(sent, redraw + c.extra + bottom) << c.keys;
    }
}

TEST_F(visual_screen, CtrlLCentresTheCursorLine) {
    std::vector<std::string> text;
    for (int i = 1; i <= 40; ++i) text.push_back("line " + std::to_string(i));
    lines(text);
    run(ctrl('L') + leave);
    EXPECT_EQ(visual.top_line, 33);
    auto t = screen(true);
    expect_window_matches_lines(*t);
    expect_cursor(*t, 8, 40);
}

}  // namespace
