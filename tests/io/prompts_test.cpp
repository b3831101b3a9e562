// Prompts and their answers: words, the non-stop suffix, numbers, yes/no
// questions, the "More:" page break and the command security check.
#include <gtest/gtest.h>

#include <pty.h>
#include <sys/ioctl.h>

#include <string>

#include "host/commands.h"
#include "io/command_errors.h"
#include "io/input.h"
#include "io/output.h"
#include "io/prompts.h"
#include "io/serial.h"
#include "platform/sstr.h"
#include "tests/io/call_fixture.h"

using call_fixture::caller;
using call_fixture::door_call;

namespace {

// The counter value of non-stop output, so far below zero that ordinary listings do not reach the
// end of a page.
constexpr std::int16_t non_stop = -30000;

// Counts by moving one character past the start of each match, so overlapping matches would count
// too. The prompts searched for here do not overlap.
std::size_t count_of(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

}  // namespace

// The word is taken out of the line passed in, which keeps the rest. Blank, tab, comma and
// semicolon separate words. Blanks around the line are dropped, but one separator goes with the
// word, so "A,,B" leaves ",B" and the next word would be empty.
TEST(Words, GetWordTakesOneWordAndItsSeparator) {
    struct row {
        const char* line;
        const char* word;
        const char* rest;
    };
    for (const row& r : {
             row{"  R 12 NS  ", "R", "12 NS"},
             row{"A;B", "A", "B"},
             row{"A,,B", "A", ",B"},
             row{"ONE", "ONE", ""},
             row{"   ", "", ""},
             row{"x\ty", "x", "y"},
         }) {
        SCOPED_TRACE(r.line);
        sstr line = r.line;
        EXPECT_EQ(get_word(line).str(), r.word);
        EXPECT_EQ(line.str(), r.rest);
    }
}

// The 72 characters beyond the limit are lost. They must not stay in the line, where they would be
// read as the next command.
TEST(Words, ALongWordIsCutTo128Characters) {
    sstr line = std::string(200, 'W') + " X";
    EXPECT_EQ(get_word(line).size(), 128u);
    EXPECT_EQ(line.str(), "X");
}

TEST(Words, NextCommandWordGivesItsNumberAndPushBackRestoresIt) {
    door_call door;
    prompts.pending_command = "R12x3 NEXT";
    output.line_count = 1000;
    next_command_word();
    EXPECT_EQ(prompts.command_word.str(), "R12x3");
    // The number is made of the word's digits with other characters skipped: "R12x3" gives 12,
    // then 3, so 123.
    EXPECT_EQ(prompts.command_number, 123);
    EXPECT_EQ(output.line_count, 1);  // a stopped listing is over
    // A zero byte has to follow the five characters, for code that reads the word by index without
    // looking at its length.
    EXPECT_EQ(prompts.command_word[5], 0);

    push_back_word();
    EXPECT_EQ(prompts.pending_command.str(), "R12x3 NEXT");
}

TEST(Prompts, AnswersAreUpperCasedAndLoseTheNonStopSuffix) {
    struct row {
        const char* typed;
        const char* answer;
        bool non_stop;
    };
    // "NS" is a suffix when it is the last word and something stands before it. Alone it is the
    // answer itself, "NSX" is another word, and in "L NS 5" it is not last. The separator before
    // it goes too, so "L;NS" leaves "L".
    for (const row& r : {
             row{"l 12 ns", "L 12", true},
             row{"L;NS", "L", true},
             row{"NS", "NS", false},
             row{"L NSX", "L NSX", false},
             row{"L NS 5", "L NS 5", false},
         }) {
        SCOPED_TRACE(r.typed);
        door_call door;
        door.sysop_types(std::string(r.typed) + "\r");
        ask("Command?", "");
        EXPECT_EQ(prompts.pending_command.str(), r.answer);
        EXPECT_EQ(output.line_count == non_stop, r.non_stop);
    }
}

TEST(Prompts, ThePromptHasItsColoursAndTheTransientOneIsErased) {
    door_call door(caller::remote);
    door.caller_sends("x\r");
    ask_transient("Go on:", "(Enter)=yes? ");
    const std::string got = door.caller_receives();
    // Plain mode: colour words give nothing; the prompt line is blanked
    // with the answer's length on top.
    const std::string prompt = "Go on: (Enter)=yes? ";
    EXPECT_EQ(got.substr(0, prompt.size()), prompt);
    // The prompt has 20 characters, the answer "X" adds 1 and one more is added, so 22 blanks are
    // expected between the carriage returns.
    EXPECT_NE(got.find("\r" + std::string(prompt.size() + 1 + 1, ' ') + "\r"), std::string::npos);
    EXPECT_EQ(prompts.pending_command.str(), "X");
    EXPECT_EQ(output.line_count, 1);
}

TEST(Prompts, AskNumberTakesTypedAheadDigitsAndShowsItsDefault) {
    struct row {
        const char* pending;
        const char* typed;
        std::uint16_t start;
        std::uint16_t result;
        const char* hint;
    };
    // An answer without digits keeps the starting value, but "0" is an answer of its own and sets
    // zero. A start of zero changes the hint, since Enter then means none. 99999 is too large for
    // 16 bits and is held at 65535 instead of wrapping. In the last row the number comes from the
    // pending command, which is shortened to "NEXT".
    for (const row& r : {
             row{"", "12abc", 7, 12, "(0)=none, (Enter)='7'? "},
             row{"", "x", 7, 7, "(0)=none, (Enter)='7'? "},
             row{"", "", 7, 7, "(0)=none, (Enter)='7'? "},
             row{"", "0", 7, 0, "(0)=none, (Enter)='7'? "},
             row{"", "5", 0, 5, "(Enter)=none? "},
             row{"", "99999", 1, 65535, "(0)=none, (Enter)='1'? "},
             row{"42 NEXT", "", 7, 42, nullptr},
         }) {
        SCOPED_TRACE(r.typed);
        door_call door(caller::remote);
        prompts.pending_command = r.pending;
        door.caller_sends(std::string(r.typed) + "\r");
        std::uint16_t n = r.start;
        ask_number("Number:", n);
        EXPECT_EQ(n, r.result);
        const std::string got = door.caller_receives();
        if (r.hint) {
            EXPECT_NE(got.find(std::string("Number: ") + r.hint), std::string::npos) << got;
        } else {
            EXPECT_EQ(got, "");  // typed ahead: nothing asked
            EXPECT_EQ(prompts.pending_command.str(), "NEXT");
        }
    }
}

// 300 must not wrap to 300 - 256 = 44; it is held at 255.
TEST(Prompts, AskNumberByteHoldsAtTheLargestByte) {
    door_call door;
    door.sysop_types("300\r");
    std::uint8_t n = 7;
    ask_number_byte("Line:", n);
    EXPECT_EQ(n, 255);
}

TEST(Prompts, YesNoDefaultsAndCountsEveryAnswer) {
    {
        door_call door;
        door.sysop_types("\r");
        ask_yes_no("Delete?", false);
        EXPECT_EQ(prompts.command_word.str(), "N");
    }
    {
        door_call door;
        // Starts the caller's error count at 3. The question counts its three wrong answers too,
        // but must give the count back as it found it, so that they are not held against a later
        // prompt.
        command_errors.input_error_count = 3;
        door.sysop_types("maybe\rmaybe\rmaybe\ry\r");
        ask_yes_no("Delete?", false);
        EXPECT_EQ(prompts.command_word.str(), "Y");
        EXPECT_FALSE(call.logoff_pending);
        EXPECT_EQ(command_errors.input_error_count, 3);  // the caller's count is kept
        EXPECT_EQ(door.caller_log().find("Excessive"), std::string::npos);
    }
    {
        door_call door;
        std::string keys;
        // Ten wrong answers in a row are enough to give up on the question, set the log-off and
        // write the reason to the caller log.
        for (int i = 0; i < 10; ++i) keys += "what\r";
        door.sysop_types(keys);
        ask_yes_no("Delete?", true);
        EXPECT_TRUE(call.logoff_pending);
        EXPECT_NE(door.caller_log().find("      Excessive Input Errors!"), std::string::npos);
    }
}

TEST(Prompts, AskFlagSetsClearsOrKeepsTheBit) {
    struct row {
        const char* typed;
        std::uint8_t start;
        std::uint8_t result;
    };
    // The mask is bit 0x04. "n" clears that bit and no other, so 0x0F becomes 0x0B. Enter and an
    // answer that is neither yes nor no leave the flags as they were, whichever way the bit stood.
    for (const row& r : {row{"y", 0x00, 0x04}, row{"n", 0x0F, 0x0B}, row{"", 0x04, 0x04}, row{"q", 0x04, 0x04},
                         row{"q", 0x00, 0x00}}) {
        SCOPED_TRACE(r.typed);
        door_call door;
        door.sysop_types(std::string(r.typed) + "\r");
        std::uint8_t flags = r.start;
        ask_flag("Hot keys?", flags, 0x04);
        EXPECT_EQ(flags, r.result);
    }
}

TEST(Paging, MoreAnswers) {
    struct row {
        const char* typed;
        bool stop;
        std::int16_t line_count;
        const char* pending_after;
        int prompts_shown;
    };
    // A normal answer starts a new page at 1, "n" stops the listing by setting 1000, and "ns" sets
    // the non-stop value. The pending command survives these answers, but a command typed at the
    // prompt stops the listing and takes its place. "?" and "f" lead to a second prompt, so those
    // rows need one more Enter.
    for (const row& r : {
             row{"\r", false, 1, "KEPT", 1},
             row{"y\r", false, 1, "KEPT", 1},
             row{"n\r", true, 1000, "KEPT", 1},
             row{"ns\r", false, non_stop, "KEPT", 1},
             row{"r 5\r", true, 1000, "R 5", 1},
             row{"?\r\r", false, 1, "KEPT", 2},
             row{"f\r\r", false, 1, "KEPT", 2},
         }) {
        SCOPED_TRACE(r.typed);
        door_call door(caller::remote);
        prompts.pending_command = "KEPT";
        users.rec.page_length = 23;
        // One line past the page of 23, the first count at which the prompt comes.
        output.line_count = 24;
        door.caller_sends(r.typed);

        EXPECT_EQ(page_check(), r.stop);
        EXPECT_EQ(output.line_count, r.line_count);
        EXPECT_EQ(prompts.pending_command.str(), r.pending_after);
        const std::string got = door.caller_receives();
        EXPECT_EQ(count_of(got, "More: (Enter) or (Y)es, (N)o, (NS)non-stop? "), std::size_t(r.prompts_shown));
        EXPECT_NE(got.find(" left) More:"), std::string::npos);
    }
}

TEST(Paging, NoPromptForShortPagesOrAStoppedListing) {
    // A page length this small switches paging off, so 40 lines pass without a question. No keys
    // are supplied, because none may be asked for.
    for (int page_length : {0, 5}) {
        door_call door;
        users.rec.page_length = static_cast<std::uint8_t>(page_length);
        output.line_count = 40;
        EXPECT_FALSE(page_check());
    }
    door_call door;
    // 1000 marks a listing the user has already stopped. The check says stop again without asking.
    output.line_count = 1000;
    EXPECT_TRUE(page_check());
    // A page of 23 lines is shown in full before the prompt.
    output.line_count = 23;
    users.rec.page_length = 23;
    EXPECT_FALSE(page_check());
}

// On a pty line (as under sshd) the page is the caller's window: its rows
// less two, as 23 lines are a page of 25 rows; a resize counts at once, and a
// USERS record that does not page keeps not paging.
TEST(Paging, APtysWindowSizeIsThePage) {
    door_call door(caller::remote);
    int master = -1, slave = -1;
    winsize ws = {40, 80, 0, 0};
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &ws), 0);
    // The line is closed before DOOR_COM1 changes and opened after it, so that com_open() picks up
    // the pty's slave end.
    com_close();
    setenv("DOOR_COM1", ("fd:" + std::to_string(slave)).c_str(), 1);
    com_open();
    struct row {
        int rows, page_length, line_count;
        bool more;
    } rows[] = {
        {40, 23, 24, false}, {40, 23, 38, false}, {40, 23, 39, true},
        {20, 23, 19, true},  {20, 23, 18, false}, {40, 0, 200, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::to_string(r.rows) + " rows, line " + std::to_string(r.line_count));
        ws.ws_row = static_cast<unsigned short>(r.rows);
        // The window is resized from the master side while the line stays open, so page_check()
        // must ask for the size afresh.
        ASSERT_EQ(ioctl(master, TIOCSWINSZ, &ws), 0);
        users.rec.page_length = static_cast<std::uint8_t>(r.page_length);
        output.line_count = static_cast<std::int16_t>(r.line_count);
        if (r.more) {
            // Written before the check because page_check() waits for the answer. Rows without a
            // prompt get none, as the unread Enter would answer a later row.
            ASSERT_EQ(write(master, "\r", 1), 1);  // the answer to "More:"
        }
        EXPECT_FALSE(page_check());
        // Lets the output leave the door before the master is read; otherwise the prompt could be
        // missing from what is read.
        com_drain();
        std::string got = testing_support::read_now(master);
        EXPECT_EQ(got.find("More:") != std::string::npos, r.more) << got;
    }
    com_close();
    close(slave);
    close(master);
}

TEST(Paging, LocalModeLeavesTheTimeOut) {
    door_call door(caller::remote);
    // With run mode 'K' the prompt comes without the time left in front of it, although there is a
    // caller on the line.
    call.run_mode = 'K';
    users.rec.page_length = 23;
    output.line_count = 24;
    door.caller_sends("\r");
    EXPECT_FALSE(page_check());
    EXPECT_EQ(door.caller_receives().find("left)"), std::string::npos);
}

TEST(Paging, TwentyMorePromptsEndTheCall) {
    door_call door;
    users.rec.page_length = 23;
    output.line_count = 24;
    std::string keys;
    // Each "?" brings the prompt back and counts against the limit. Thirty are supplied so that
    // the keys do not run out before the call is ended.
    for (int i = 0; i < 30; ++i) keys += "?\r";
    door.sysop_types(keys);
    EXPECT_TRUE(page_check());
    EXPECT_TRUE(call.logoff_pending);
    EXPECT_NE(door.caller_log().find("Excessive Input Errors!"), std::string::npos);
}

TEST(Paging, PressEnterWaitsUnlessCapturing) {
    door_call door;
    door.sysop_types("\r");
    output.line_count = 10;
    end_of_page_pause();
    EXPECT_EQ(output.line_count, 1);

    // Capturing: nothing is asked, so the waiting key stays.
    output.capture_active = true;
    testing_support::write_file(door.dir.file("CAP"), "");
    assign_text_file(output.capture_file, door.dir.file("CAP").c_str());
    ASSERT_EQ(text_rewrite(output.capture_file), 0);
    // Typed before press_enter(), which would have taken it had it read a key. Finding the 'z'
    // afterwards shows that it did not.
    door.sysop_types("z");
    press_enter();
    output.capture_active = false;
    text_close(output.capture_file);
    EXPECT_EQ(get_key(), 'z');
}

TEST(Paging, ForcedPageBreakMakesTheNextCheckAsk) {
    door_call door;
    users.rec.page_length = 20;
    force_page_break();
    // One more than the page length, 20 + 1. A count equal to the page length would still pass the
    // check without a prompt.
    EXPECT_EQ(output.line_count, 21);
}

TEST(Security, ARefusedCommandSaysSoAndForgetsTheAnswer) {
    door_call door;
    users.current_security = 10;
    // The table is indexed from the character '0', so 'M' is entry 77 - 48 = 29. Its level of 20
    // is above the caller's 10.
    commands.entry['M' - '0'].min_security = 20;
    prompts.pending_command = "MORE STUFF";
    // Moves "MORE" into command_word, since the refusal names the word as typed and not the
    // letter. After the refusal both the word and the rest, "STUFF", are gone, so the remainder is
    // not run as a command.
    next_command_word();

    EXPECT_FALSE(check_security('M'));
    EXPECT_NE(door.caller_log().find("      Sorry, (MORE) is not available at your security level."),
              std::string::npos);
    EXPECT_TRUE(prompts.pending_command.empty());
    EXPECT_TRUE(prompts.command_word.empty());

    EXPECT_TRUE(check_security('C'));
    EXPECT_EQ(prompts.current_command, 'C');
}
