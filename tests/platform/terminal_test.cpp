/*
 * Drives the console terminal code through a real pseudo terminal and compares the exact escape
 * sequences and UTF-8 text it sends, the modes it sets and the keys it decodes. Each test opens a
 * sysop_pty, names its slave in DOOR_CONSOLE and attaches; text then goes in through the screen
 * functions, and a flush carries the changes out to where the master reads them. Typed keys take
 * the way back, from the master to the keyboard functions. Screen, keyboard, clock and environment
 * are shared by the whole process, so the fixture sets them up anew around each test. The last
 * test needs no terminal and checks the code page 437 table alone.
 */
#include "platform/cp437.h"
#include "platform/console/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/console/keyboard.h"
#include "platform/process.h"
#include "platform/console/screen.h"
#include "platform/sstr.h"
#include "tests/common/testing.h"

namespace {

using namespace platform;

// A pseudo terminal standing in for the sysop's: the door gets the slave
// through DOOR_CONSOLE, the test reads and types on the master.
struct sysop_pty {
    int master = -1;
    int slave = -1;  // kept open so that the slave's settings can be read
    std::string name;

    // openpty opens both ends at the given size and writes the slave's path into buf; that path is
    // what the door later opens by itself. A failure throws, as the tests have nothing to work
    // with then.
    explicit sysop_pty(int rows = 30, int columns = 100) {
        winsize ws{};
        ws.ws_row = static_cast<unsigned short>(rows);
        ws.ws_col = static_cast<unsigned short>(columns);
        char buf[128];
        if (openpty(&master, &slave, buf, nullptr, &ws) != 0) throw std::runtime_error("openpty");
        name = buf;
    }
    // A descriptor of -1 is skipped: the hang-up test closes the master itself, and a second close
    // could hit a descriptor that has since been given the same number.
    ~sysop_pty() {
        if (master >= 0) close(master);
        if (slave >= 0) close(slave);
    }

    // Everything the door wrote up to now: a marker is written to the slave
    // after it and the master is read until the marker comes through.
    std::string output() {
        static const std::string marker = "\x1b[999~MARK";
        // The marker goes in through the slave, as the door's own output does, so it comes out of
        // the master behind everything written before it. It holds no newline, so it passes
        // unchanged in raw and in cooked mode.
        EXPECT_EQ(write(slave, marker.data(), marker.size()), static_cast<ssize_t>(marker.size()));
        std::string got;
        // Only the tail is compared, since the marker can arrive split over two reads or glued to
        // the output before it. The size test comes first and keeps the subtraction from going
        // below zero.
        while (got.size() < marker.size() || got.compare(got.size() - marker.size(), marker.size(), marker) != 0) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 5000) <= 0) {
                ADD_FAILURE() << "no output from the terminal";
                return got;
            }
            char buf[4096];
            ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, static_cast<std::size_t>(n));
        }
        return got.substr(0, got.size() - marker.size());
    }

    // Needs a terminal already in raw mode, so attach first: in canonical mode the slave does not
    // become readable until a whole line has been typed, and the poll would time out on a single
    // key.
    void type(const std::string& keys) {
        ASSERT_EQ(write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
        pollfd p{slave, POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 5000), 1);  // the bytes have reached the door's side
    }

    // The settings belong to the terminal and not to one descriptor, so the slave held here shows
    // what the door set through its own.
    termios settings() const {
        termios t{};
        tcgetattr(slave, &t);
        return t;
    }
};

class TerminalTest : public ::testing::Test {
protected:
    // DOOR_ROWS is removed so that the environment of the test run cannot influence the sizes, and
    // the virtual clock makes time pass only as the tests say.
    void SetUp() override {
        use_virtual_clock(testing_support::default_start());
        unsetenv("DOOR_ROWS");
        keyboard_reset();
        screen_init(25);
    }
    // The test's own sysop_pty is a local and already closed when this runs, so detaching must
    // also cope with a terminal that is gone. DOOR_CONSOLE is then set to none, or later tests
    // would find the name of a dead pty.
    void TearDown() override {
        terminal_detach();
        setenv("DOOR_CONSOLE", "none", 1);
    }
    // Attaches to the pty and reads away the first full drawing.
    void attach(sysop_pty& pty) {
        setenv("DOOR_CONSOLE", pty.name.c_str(), 1);
        terminal_attach(false);
        ASSERT_TRUE(terminal_attached());
        terminal_flush();
        pty.output();
    }
};

TEST_F(TerminalTest, AttachTakesRawModeAndTheSizeAndDetachRestores) {
    sysop_pty pty(30, 100);
    termios before = pty.settings();
    // Raw mode can only be shown to be taken, and given back, if the terminal starts out cooked.
    ASSERT_TRUE(before.c_lflag & ICANON);
    setenv("DOOR_CONSOLE", pty.name.c_str(), 1);
    terminal_attach(false);
    ASSERT_TRUE(terminal_attached());
    EXPECT_GE(terminal_input_fd(), 0);
    EXPECT_EQ(terminal_rows(), 30);
    // The screen was set up with 25 rows; the 30 here come from the terminal's window size.
    EXPECT_EQ(screen_bios_rows(), 30);
    termios raw = pty.settings();
    EXPECT_FALSE(raw.c_lflag & (ICANON | ECHO | ISIG));
    EXPECT_FALSE(raw.c_iflag & (ICRNL | IXON));
    EXPECT_FALSE(raw.c_oflag & OPOST);
    // Sixteen bytes: colours reset (4), automatic wrap off (5), cursor home (3), clear (4).
    EXPECT_EQ(pty.output().substr(0, 16), "\x1b[0m\x1b[?7l\x1b[H\x1b[2J");

    terminal_detach();
    EXPECT_FALSE(terminal_attached());
    EXPECT_EQ(terminal_input_fd(), -1);
    termios after = pty.settings();
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    std::string bye = pty.output();
    // Row 25 is the last row of the screen, though the terminal has 30. The plain CR LF also shows
    // the order: these bytes must leave before the old settings return, as a cooked terminal would
    // turn LF into CR LF and send CR CR LF.
    EXPECT_NE(bye.find("\x1b[0m\x1b[?7h\x1b[?25h\x1b[25;1H\r\n"), std::string::npos);
}

TEST_F(TerminalTest, FlushSendsOnlyChangedCellsInColourAsUtf8) {
    sysop_pty pty;
    attach(pty);
    // 1Eh is foreground 14, bright yellow (93), on background 1, blue (44).
    screen_set_attr(0x1E);
    screen_write("A\xB0");
    terminal_flush();
    // The first drawing left the terminal's cursor at 1,1: no positioning.
    EXPECT_EQ(pty.output(), "\x1b[0;93;44mA\xE2\x96\x91");

    terminal_flush();  // nothing changed: nothing sent
    EXPECT_EQ(pty.output(), "");

    screen_goto(10, 5);
    // 87h has the blink bit 80h set (5) over foreground 7 (37) and background 0 (40). screen_goto
    // takes the column first, while the escape sequence has the row first, hence 5;10 for (10, 5).
    screen_set_attr(0x87);
    // The explicit length of 4 keeps the NUL in the string. The control bytes come out as glyphs,
    // so a raw ESC on the screen cannot start a sequence on the terminal; only 07h, written next,
    // is sent as a bell.
    screen_write(std::string("\x01\x1b\x00\xFF", 4));
    screen_write("\x07");
    terminal_flush();
    EXPECT_EQ(pty.output(),
              "\x1b[5;10H\x1b[0;37;40;5m\xE2\x98\xBA\xE2\x86\x90 \xC2\xA0"  // smiley, left arrow, NUL, FFh
              "\x07");

    screen_hide_cursor();
    terminal_flush();
    EXPECT_EQ(pty.output(), "\x1b[?25l");
    screen_goto(1, 25);
    terminal_flush();
    EXPECT_EQ(pty.output(), "");  // still hidden: moves alone do not show it
    screen_write("!");
    terminal_flush();
    // No colour sequence is sent, because the attribute is still the 87h the terminal was last
    // given.
    EXPECT_EQ(pty.output(), "\x1b[25;1H!\x1b[?25h");
}

TEST_F(TerminalTest, BellsAreSentOnceEvenWhenTheScreenStartsAnew) {
    sysop_pty pty;
    screen_write("\x07\x07");
    attach(pty);  // rung before the terminal was there: not sent
    // The new screen must not bring back the two bells from before the attach.
    screen_init(25);
    terminal_flush();
    EXPECT_EQ(pty.output().find('\x07'), std::string::npos);
    screen_write("\x07\x07\x07\x07\x07\x07");
    terminal_flush();
    EXPECT_EQ(pty.output(), "\x07\x07\x07");  // a burst is cut to a few
}

TEST_F(TerminalTest, FirstFlushDrawsTheWholeScreenWithinTheTerminal) {
    sysop_pty pty(10, 40);
    setenv("DOOR_CONSOLE", pty.name.c_str(), 1);
    terminal_attach(false);
    // Takes away what attaching itself sent, so that the next read holds the first drawing alone.
    // The attach helper would have swallowed that drawing.
    pty.output();
    screen_write("corner");
    terminal_flush();
    std::string all = pty.output();
    EXPECT_NE(all.find("corner"), std::string::npos);
    EXPECT_NE(all.find("\x1b[10;1H"), std::string::npos);
    EXPECT_EQ(all.find("\x1b[11;"), std::string::npos);  // rows below the terminal are not drawn
    EXPECT_EQ(all.find(";41H"), std::string::npos);
    // The exact size proves that nothing is sent twice: 10 bytes of colour, 400 cells, 9 row
    // positionings of 6 bytes (the first row needs none, the cursor is home), 1 more for the
    // second digit of row 10, and 12 to put the cursor behind "corner" and show it. That makes
    // 477.
    EXPECT_EQ(all.size(), std::string("\x1b[0;37;40m").size() + 10 * 40 + 9 * std::string("\x1b[r;1H").size() + 1 +
                              std::string("\x1b[1;7H\x1b[?25h").size());
}

TEST_F(TerminalTest, AResizedTerminalIsDrawnAnew) {
    sysop_pty pty(30, 100);
    attach(pty);
    screen_write("kept");
    terminal_flush();
    pty.output();
    winsize ws{};
    ws.ws_row = 12;
    ws.ws_col = 60;
    // Setting the size on the master changes it for the slave too. The next flush has to notice it
    // without being told.
    ASSERT_EQ(ioctl(pty.master, TIOCSWINSZ, &ws), 0);
    terminal_flush();
    std::string redraw = pty.output();
    EXPECT_EQ(redraw.substr(0, 11), "\x1b[0m\x1b[H\x1b[2J");
    EXPECT_NE(redraw.find("kept"), std::string::npos);
    EXPECT_NE(redraw.find("\x1b[12;1H"), std::string::npos);
    EXPECT_EQ(redraw.find("\x1b[13;"), std::string::npos);
}

TEST_F(TerminalTest, KeysFromTheTerminalAreDecoded) {
    sysop_pty pty;
    attach(pty);
    // Cursor up, a plain x, and ESC with i, which stands for Alt-I.
    pty.type("\x1b[Ax\x1bi");
    ASSERT_TRUE(keyboard_key_waiting());
    std::string keys;
    while (keyboard_key_waiting()) keys += static_cast<char>(keyboard_read());
    // Extended keys come as a zero and a scan code: 0 and 48h for cursor up, then x, then 0 and
    // 17h for Alt-I. The length of 5 keeps the zeros in the expected string.
    EXPECT_EQ(keys, std::string("\0\x48x\0\x17", 5));

    // A lone ESC comes out once the wait has passed on the clock.
    pty.type("\x1b");
    // The ESC is held back, since it could be the first byte of a longer sequence.
    EXPECT_FALSE(keyboard_key_waiting());
    advance_ms(key_escape_wait_ms);
    ASSERT_TRUE(keyboard_key_waiting());
    EXPECT_EQ(keyboard_read(), 0x1B);
}

TEST_F(TerminalTest, WaitingFlushesTheScreenAndReadsKeys) {
    sysop_pty pty;
    attach(pty);
    screen_write("waiting");
    wait_for_ms(10);  // the door waits: its watch flushes before the poll
    EXPECT_NE(pty.output().find("waiting"), std::string::npos);
    pty.type("q");
    wait_for_ms(10);
    ASSERT_TRUE(keyboard_key_waiting());
    EXPECT_EQ(keyboard_read(), 'q');
}

TEST_F(TerminalTest, OutputWithoutWaitsIsFlushedNowAndThen) {
    sysop_pty pty;
    attach(pty);
    screen_write("busy");
    keyboard_key_waiting();
    // The clock has not moved since the flush in attach, so asking for a key sends nothing yet.
    // Once the interval has passed, the same call flushes.
    EXPECT_EQ(pty.output(), "");
    advance_ms(terminal_flush_interval_ms);
    keyboard_key_waiting();
    EXPECT_NE(pty.output().find("busy"), std::string::npos);
}

TEST_F(TerminalTest, SuspendGivesTheTerminalBackAndResumeRedraws) {
    sysop_pty pty;
    attach(pty);
    screen_write("before the shell");
    // Suspending flushes first, then restores the cooked settings, so the shell starts below a
    // complete screen.
    terminal_suspend();
    std::string handed_over = pty.output();
    EXPECT_NE(handed_over.find("before the shell"), std::string::npos) << ::testing::PrintToString(handed_over);
    EXPECT_TRUE(pty.settings().c_lflag & ICANON);
    screen_write("x");
    terminal_flush();
    EXPECT_EQ(pty.output(), "");  // the shell owns the terminal
    terminal_resume();
    EXPECT_FALSE(pty.settings().c_lflag & ICANON);
    // No flush is called here: resuming redraws by itself, and the x written meanwhile was kept in
    // the screen.
    std::string redraw = pty.output();
    EXPECT_EQ(redraw.substr(0, 16), "\x1b[0m\x1b[?7l\x1b[H\x1b[2J");
    EXPECT_NE(redraw.find("before the shellx"), std::string::npos);
}

TEST_F(TerminalTest, RestoreActionGivesTheSettingsBackOnTheWayOut) {
    sysop_pty pty;
    termios before = pty.settings();
    attach(pty);
    screen_write("last words");
    run_restore_actions();
    EXPECT_EQ(pty.settings().c_lflag, before.c_lflag);
    std::string out = pty.output();
    EXPECT_NE(out.find("last words"), std::string::npos);  // the screen was flushed first
    EXPECT_NE(out.find("\x1b[?25h"), std::string::npos);
    screen_write("more");
    terminal_flush();
    EXPECT_EQ(pty.output(), "");
}

TEST_F(TerminalTest, ATerminalThatHangsUpIsLetGo) {
    auto* pty = new sysop_pty;
    attach(*pty);
    // Closing the master hangs up the slave. The next look for a key finds that out and detaches,
    // and the writes, flush and wait after it must do without a terminal.
    close(pty->master);
    pty->master = -1;
    EXPECT_FALSE(keyboard_key_waiting());
    EXPECT_FALSE(terminal_attached());
    screen_write("still fine");
    terminal_flush();
    wait_for_ms(10);
    delete pty;
}

TEST_F(TerminalTest, SettingsThatGiveNoTerminal) {
    testing_support::temp_dir dir;
    testing_support::write_file(dir.file("plain"), "");
    const struct {
        const char* console;
        bool caller_on_stdio;
    } cases[] = {
        {"none", false},
        {"/nonexistent/tty", false},
        {nullptr, true},  // the caller is on stdio and no terminal is named
    };
    for (const auto& c : cases) {
        if (c.console) setenv("DOOR_CONSOLE", c.console, 1);
        else unsetenv("DOOR_CONSOLE");
        terminal_attach(c.caller_on_stdio);
        EXPECT_FALSE(terminal_attached()) << (c.console ? c.console : "unset");
        EXPECT_EQ(terminal_input_fd(), -1);
        EXPECT_EQ(terminal_rows(), 0);
    }
    // A plain file can be opened but is no terminal. It stands outside the table because its path
    // is known only at run time.
    setenv("DOOR_CONSOLE", dir.file("plain").c_str(), 1);
    terminal_attach(false);
    EXPECT_FALSE(terminal_attached());
}

TEST(Cp437, EveryByteHasAGlyph) {
    const struct {
        unsigned char c;
        const char* utf8;
    } cases[] = {
        {0x00, " "}, {0x01, "\xE2\x98\xBA"}, {0x03, "\xE2\x99\xA5"}, {0x0A, "\xE2\x97\x99"}, {0x1B, "\xE2\x86\x90"},
        {0x1F, "\xE2\x96\xBC"}, {' ', " "}, {'~', "~"}, {0x7F, "\xE2\x8C\x82"}, {0x80, "\xC3\x87"},
        {0x9E, "\xE2\x82\xA7"}, {0xB0, "\xE2\x96\x91"}, {0xC4, "\xE2\x94\x80"}, {0xDB, "\xE2\x96\x88"},
        {0xE1, "\xC3\x9F"}, {0xEC, "\xE2\x88\x9E"}, {0xF9, "\xE2\x88\x99"}, {0xFE, "\xE2\x96\xA0"}, {0xFF, "\xC2\xA0"},
    };
    for (const auto& c : cases) EXPECT_EQ(cp437_to_utf8(c.c), c.utf8) << int(c.c);
    // Every byte is one valid UTF-8 character, and the bytes from 80h up come back.
    for (int b = 0; b < 256; ++b) {
        std::string_view g = cp437_to_utf8(static_cast<unsigned char>(b));
        ASSERT_GE(g.size(), 1u);
        ASSERT_LE(g.size(), 3u);
        if (b >= 0x80) {
            // Puts the code point together by hand: 5 and 6 bits from two bytes, 4, 6 and 6 from
            // three. B0h gives E2 96 91, so 2000h + 580h + 11h = 2591h. The masks also drop the
            // sign bits of a signed char.
            std::uint32_t cp = g.size() == 2 ? ((g[0] & 0x1F) << 6) | (g[1] & 0x3F)
                                             : ((g[0] & 0x0F) << 12) | ((g[1] & 0x3F) << 6) | (g[2] & 0x3F);
            EXPECT_EQ(utf8_to_cp437(cp), b);
        }
    }
    EXPECT_EQ(utf8_to_cp437(0x20AC), -1);  // the euro sign is not in code page 437
}

}  // namespace
