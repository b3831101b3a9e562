// The display engine: variants, @X codes, $NOMACS$, long lines, help topics,
// command translation and display requests.
#include <gtest/gtest.h>

#include <memory>
#include <unistd.h>

#include "display/display.h"
#include "host/call.h"
#include "host/hostcfg.h"
#include "host/users.h"
#include "io/caller_colour.h"
#include "io/console.h"
#include "io/output.h"
#include "io/prompts.h"
#include "platform/sstr.h"
#include "tests/common/testing.h"

using namespace testing_support;

namespace {

class DisplayTest : public ::testing::Test {
protected:
    temp_dir dir;
    inside_dir here{dir.path};
    void SetUp() override {
        reset_door({"door.cfg", dir.path});
        users.rec.page_length = 0;  // no paging unless a test asks
        // A prompt nobody answers ends the call instead of waiting forever.
        hostcfg.keyboard_timeout = 2;
        caller = std::make_unique<remote_caller>();
    }
    void TearDown() override { caller.reset(); }
    std::unique_ptr<remote_caller> caller;
    std::string sent() { return caller->received(); }
    void file(const std::string& name, const std::string& bytes) { write_file(dir.file(name), bytes); }
};

TEST_F(DisplayTest, MostSpecificVariantWins) {
    struct {
        bool graphics;
        const char* lang;
        std::vector<std::string> files;
        std::string shown;
    } cases[] = {
        {true, ".SPA", {"NEWSG.SPA", "NEWSG", "NEWS.SPA", "NEWS"}, "NEWSG.SPA"},
        {true, ".SPA", {"NEWSG", "NEWS.SPA", "NEWS"}, "NEWSG"},
        {false, ".SPA", {"NEWSG.SPA", "NEWS.SPA", "NEWS"}, "NEWS.SPA"},
        {false, "", {"NEWSG", "NEWS"}, "NEWS"},
    };
    for (const auto& c : cases) {
        for (const char* n : {"NEWSG.SPA", "NEWSG", "NEWS.SPA", "NEWS"}) unlink(dir.file(n).c_str());
        for (const auto& f : c.files) file(f, f + "\r\n");
        call.graphics_on = c.graphics;
        call.language_extension = c.lang;
        // Each case as the start of a call, whose terminal colours are unknown.
        caller_colour_forget();
        show_display_file("NEWS");
        // With colour the default colour comes first.
        EXPECT_EQ(sent(), (c.graphics ? "\x1b[0m" : "") + c.shown + "\r\n") << c.shown;
    }
}

TEST_F(DisplayTest, SecurityLevelFormBeforeThePlainName) {
    users.current_security = 110;
    file("BULLET", "plain\r\n");
    file("110LET", "level\r\n");
    file("AB1X", "ab1x\r\n");
    file("110X", "never\r\n");
    show_display_file("BULLET");
    EXPECT_EQ(sent(), "level\r\n");
    show_display_file("AB1X");
    EXPECT_EQ(sent(), "ab1x\r\n");
    users.current_security = 20;
    call.graphics_on = true;
    file("NEWSG", "graphics\r\n");
    file("020SG", "level 20 graphics\r\n");
    show_display_file("NEWS");
    EXPECT_EQ(sent(), "\x1b[0mlevel 20 graphics\r\n");
}

TEST_F(DisplayTest, NoMacsTogglesExpansionAndLeavesEmptyLines) {
    file("F", "$YES$\r\n$NOMACS$\r\n$YES$\r\n$NOMACS$\r\n$YES$\r\n");
    show_display_file("F");
    EXPECT_EQ(sent(), "YES\r\n\r\n$YES$\r\n\r\nYES\r\n");
}

TEST_F(DisplayTest, LongLineGoesOutInPiecesOf201) {
    file("F", std::string(450, 'x') + "\r\n");
    show_display_file("F");
    EXPECT_EQ(sent(), std::string(450, 'x') + "\r\n");
    // The pieces went out without line ends: one line was counted.
    EXPECT_EQ(output.line_count, 1);
}

TEST_F(DisplayTest, ColourCodesConvertWhileReading) {
    call.graphics_on = true;
    // An "@X" cut short by the line end is text; the macro expansion of a
    // line (on unless $NOMACS$) then drops it as an invalid code.
    file("F", "a@X1Fb@Xzzc@X\r\n$NOMACS$\r\nd@X\r\n");
    show_display_file("F");
    EXPECT_EQ(sent(), "\x1b[0ma\x1b[0;1;44mbc\r\n\r\nd@X\r\n");
}

TEST_F(DisplayTest, AnyBytesEndWithoutTrouble) {
    file("G", "no line end");
    show_display_file("G");
    EXPECT_EQ(sent(), "no line end");
    file("H", std::string("A\0B\rC\x1A" " tail", 10));
    show_display_file("H");
    EXPECT_EQ(sent(), std::string("A\0BC", 4));
    // A megabyte without a line end, shown to a local caller.
    caller.reset();
    call.local_flag = true;
    file("F", std::string(1 << 20, 'y'));
    show_display_file("F");
    EXPECT_TRUE(screen_contains(std::string(80, 'y')));
}

TEST_F(DisplayTest, HelpTopicIsFoundByItsStart) {
    file("HELP", "intro\r\n~\r\n:JOIN\r\njoin text\r\n~\r\n:JUMP\r\njump text\r\n~\r\n");
    prompts.pending_command = "JO";
    caller->types("\r");  // the empty answer at the next "Topic:" ends the help
    show_help_file("HELP");
    std::string s = sent();
    EXPECT_NE(s.find("join text"), std::string::npos) << s;
    EXPECT_EQ(s.find("intro"), std::string::npos) << s;
    EXPECT_EQ(s.find("jump text"), std::string::npos) << s;
}

TEST_F(DisplayTest, UnknownTopicShowsTheWholeFile) {
    file("HELP", "intro\r\n~\r\n:JOIN\r\njoin text\r\n");
    prompts.pending_command = "XYZ";
    caller->types("\r");  // an empty answer at "Topic:" ends the help
    show_help_file("HELP");
    std::string s = sent();
    EXPECT_NE(s.find("Sorry, help topic not available.\r\nintro"), std::string::npos) << s;
    EXPECT_NE(s.find("Topic:"), std::string::npos) << s;
    EXPECT_EQ(s.find("join text"), std::string::npos) << s;
}

TEST_F(DisplayTest, TranslationByLevel) {
    file("QNLXMORE", "; level word replacement\r\n10 X JOIN 5 ; join five\r\n\r\n");
    for (int level : {9, 10}) {
        users.current_security = static_cast<std::int16_t>(level);
        prompts.pending_command = "X NS";
        xlat("QNLXMORE");
        EXPECT_EQ(prompts.pending_command.str(), level >= 10 ? "JOIN 5 NS" : "X NS") << level;
    }
}

TEST_F(DisplayTest, DisplayRequestsNeedTheSecurityList) {
    file("BULL1", "bulletin one\r\n");
    users.current_security = 20;
    // Without a file-security list nothing is shown.
    disp_request(dir.file("BULL1"));
    EXPECT_NE(sent().find("Rejected DISP request: "), std::string::npos);

    file("FSEC", "," + std::string("BULL*") + ",10,\r\n");
    savestr(hostcfg.file_security_list, dir.file("FSEC"));
    disp_request(dir.file("BULL1"));
    EXPECT_NE(sent().find("bulletin one"), std::string::npos);

    file("FSEC", ",BULL*,50,\r\n");
    caller->types("\r");  // Enter at the pause after the refusal
    disp_request(dir.file("BULL1"));
    std::string s = sent();
    EXPECT_NE(s.find("Insufficient Download Security for (BULL*)"), std::string::npos) << s;
    EXPECT_NE(s.find("Rejected DISP request: "), std::string::npos) << s;
}

TEST_F(DisplayTest, WrongFilePasswordIsNeverEchoedOrLogged) {
    file("BULL1", "bulletin one\r\n");
    file("FSEC", ",BULL1,0,SECRET\r\n");
    savestr(hostcfg.file_security_list, dir.file("FSEC"));
    savestr(call.caller_log_name, dir.file("CALLER"));
    caller->types("hunter2\r");
    disp_request(dir.file("BULL1"));
    std::string s = sent();
    EXPECT_EQ(s.find("hunter2"), std::string::npos);
    EXPECT_EQ(s.find("HUNTER2"), std::string::npos);
    EXPECT_NE(s.find("Incorrect password for (BULL1)"), std::string::npos) << s;
    std::string log = read_file(dir.file("CALLER"));
    EXPECT_EQ(log.find("hunter2"), std::string::npos);
    EXPECT_EQ(log.find("HUNTER2"), std::string::npos);

    caller->types("secret\r");
    disp_request(dir.file("BULL1"));
    EXPECT_NE(sent().find("bulletin one"), std::string::npos);
}

}  // namespace

// Colour codes where the line is cut into pieces, where the file's read
// buffer ends, next to each other and broken by a CR: the file reads as if
// taken byte by byte. (An "@X" cut off at the end of a piece is an invalid
// code to the macro expansion and goes; a colour already in force is not
// sent again.)
TEST_F(DisplayTest, ColourCodesAtPieceAndBufferEdges) {
    call.graphics_on = true;
    std::string to_buffer_end;
    const std::size_t edge = display_buffer_most - 2;
    while (to_buffer_end.size() < edge - 80) to_buffer_end += std::string(78, 'b') + "\r\n";
    to_buffer_end += std::string(edge - to_buffer_end.size(), 'c');
    struct row {
        const char* name;
        std::string file;
        std::string shown;
    };
    const row rows[] = {
        {"a code that ends the first piece", std::string(197, 'x') + "@X1Ftail\r\n",
         "\x1b[0m" + std::string(197, 'x') + "\x1b[0;1;44mtail\r\n"},
        {"a code across the pieces", std::string(198, 'x') + "@X1Fz\r\n", "\x1b[0m" + std::string(198, 'x') + "Fz\r\n"},
        {"a code across the read buffers", to_buffer_end + "@X1Fafter\r\n", to_buffer_end + "\x1b[0;1;44mafter\r\n"},
        {"codes back to back", "@X@X1F@X0Eq@X1\r\n", "\x1b[0m1F\x1b[0;1;33mq\r\n"},
        {"a CR inside a code", "a@X\r1Fb\r\n", "\x1b[0ma\x1b[0;1;44mb\r\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        file("F", r.file);
        show_display_file("F");
        EXPECT_EQ(sent(), r.shown);
    }
}

// Runs of ordinary bytes are taken in one go; taking every byte on its own
// must show exactly the same, to the caller and on the local screen, for
// any file: "@X" codes split every way by line ends, pieces of 201 and the
// read buffer's end, macros, escapes and the end-of-file mark.
TEST_F(DisplayTest, RunsTakenInOneGoShowWhatTakingEachByteShows) {
    call.graphics_on = true;
    const char* const atoms[] = {"@X",  "@X1F", "@X0",  "@", "X",     "@@X", "1F",    "0E",     "\r\n", "\n",
                                 "\r",  "\x1A", "@X@X", "a", "text ", "\x1b[1;31m", "\x1b[", "\xC4\xC4\xC4",
                                 "@USER@", "$NODE$", "@X00", "@XFF", "@X07@X0F"};
    std::uint32_t seed = 2027;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFF; };
    for (int round = 0; round < 400; ++round) {
        std::string bytes;
        // Every eighth file runs past the end of the first read.
        const std::size_t size = round % 8 == 7 ? display_buffer_most - 2000 + next() % 4000 : 1 + next() % 9000;
        while (bytes.size() < size) {
            if (next() % 9 == 0) bytes += std::string(1 + next() % 230, "xy"[next() % 2]);  // long lines
            else bytes += atoms[next() % (sizeof atoms / sizeof *atoms)];
        }
        file("F", bytes);
        std::string shown[2], screen[2];
        int lines[2];
        for (int bulk = 0; bulk < 2; ++bulk) {
            display_bulk_runs = bulk == 1;
            caller_colour_forget();
            output.line_count = 0;
            console_full_window();
            console_set_attr(0x07);
            console_save_attribute();
            console_clear_window();
            console_goto(1, 1);
            show_display_file("F");
            shown[bulk] = sent();
            lines[bulk] = output.line_count;
            for (int row = 1; row <= console.caller_rows; ++row) screen[bulk] += screen_text(row) + "\n";
        }
        display_bulk_runs = true;
        ASSERT_EQ(shown[1], shown[0]) << "round " << round;
        ASSERT_EQ(lines[1], lines[0]) << "round " << round;
        ASSERT_EQ(screen[1], screen[0]) << "round " << round;
    }
}
