// Editing in the visual editor, checked on the line array and on the
// caller's terminal: typing and word wrap, reformat, split, join, tab and
// the deletes, and the word movements.
#include "io/prompts.h"
#include "platform/sstr.h"
#include "tests/msgentry/visual_session.h"

using namespace visual_testing;

namespace {

using visual_editing = session;

// These strings must stay above the case table: globals in one source file are initialised in the
// order they are defined, and the table's key strings are built from them.
const std::string up = ctrl('E');
const std::string home = ctrl('W');
const std::string end_ = ctrl('P');

std::string repeat(const std::string& s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
}

// One row of the table: the text before, the keys typed and what must be left. The expected cursor
// is given column first, then line, the order expect_cursor takes them in.
struct edit_case {
    const char* what;
    std::vector<std::string> before;
    std::string keys;  // the cursor starts at the end of the last line
    std::vector<std::string> after;
    int column, line;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// edit_case; a failing case is then shown by its description instead of a dump of the struct.
void PrintTo(const edit_case& c, std::ostream* os) { *os << c.what; }

const std::string a72(72, 'a');
// The cases append an "s" to reach 72 characters, which makes "tails" the last word and the one
// that wraps.
const std::string words72 = std::string(66, 'w') + " tail";  // 71 characters

// Columns and lines count from 1, and a cursor one past the text stands where the next character
// goes. The 78 in the join cases counts both lines without the space put between them: 40 + 38 is
// joined into 79 characters, 40 + 39 is refused. In the "!" case the 73rd character takes "tails"
// down with it, leaving 66 w's and the space above, and the cursor in column 7 after the six
// characters of "tails!". In the first tab case seven spaces reach column 8, the x fills it and
// the cursor ends in column 9.
const edit_case cases[] = {
    {"typing past column 72 without spaces moves on, the word stays whole",
     {a72}, "bc", {a72, "bc"}, 3, 2},
    {"a space at column 73 starts a new line and is not stored",
     {words72 + "s"}, " x", {words72 + "s", "x"}, 2, 2},
    {"a letter at column 73 wraps the last word with the cursor",
     {words72 + "s"}, "!", {std::string(66, 'w') + " ", "tails!"}, 7, 2},
    {"a line ending in a space moves on without wrapping",
     {std::string(71, 'a') + " "}, "z", {std::string(71, 'a') + " ", "z"}, 2, 2},
    {"reformat puts two spaces after a sentence and one after a word",
     {"End.", "Next word", "more"}, up + up + ctrl('B'), {"End.  Next word more"}, 1, 2},
    {"reformat stops at an empty line; the cursor goes on to the next text",
     {"one", "two", "", "three"}, up + up + up + ctrl('B'), {"one two", "", "three"}, 1, 3},
    {"reformat stops at an indented line",
     {"one", "two", " indented", "x"}, up + up + up + ctrl('B'), {"one two", " indented", "x"}, 1, 2},
    {"reformat leaves a word that does not fit on its line",
     {std::string(68, 'a'), "bbb cc", "dd"}, up + up + ctrl('B'), {std::string(68, 'a'), "bbb cc dd"}, 1, 3},
    {"join refused beyond 78 characters",
     {std::string(40, 'a'), std::string(39, 'b')}, up + end_ + ctrl('J'),
     {std::string(40, 'a'), std::string(39, 'b')}, 41, 1},
    {"join up to 78 characters adds a space",
     {std::string(40, 'a'), std::string(38, 'b')}, up + ctrl('J'),
     {std::string(40, 'a') + " " + std::string(38, 'b')}, 39, 1},
    {"delete at the end of a line joins",
     {"left", "right"}, up + end_ + ctrl('G'), {"left right"}, 5, 1},
    {"tab from column 1 types seven spaces",
     {""}, "\tx", {"       x"}, 9, 1},
    {"tab goes to the next multiple of 8",
     {"abc"}, "\t", {"abc    "}, 8, 1},
    {"split keeps the cursor",
     {"hello world"}, home + repeat(ctrl('D'), 6) + ctrl('N'), {"hello ", "world"}, 7, 1},
    {"enter in insert mode splits and goes to the next line",
     {"hello world"}, home + repeat(ctrl('D'), 6) + "\r", {"hello ", "world"}, 1, 2},
    {"enter in overtype mode only moves",
     {"hello world", "next"}, up + ctrl('V') + "\r", {"hello world", "next"}, 1, 2},
    {"insert in the middle shows the rest of the line",
     {"held"}, home + ctrl('D') + ctrl('D') + ctrl('D') + "l", {"hell" "d"}, 5, 1},
    {"delete character, DEL and backspace",
     {"abcdef"}, home + ctrl('G') + "\x7f" + end_ + "\b", {"cde"}, 4, 1},
    {"backspace at column 1 joins with the line above",
     {"one", "two"}, home + "\b", {"one two"}, 4, 1},
    {"backspace at the very start deletes nothing",
     {"one"}, home + "\b", {"one"}, 1, 1},
    {"delete word removes the word, then the spaces",
     {"one two  three"}, home + ctrl('T') + ctrl('T'), {"two  three"}, 1, 1},
    {"delete word from a space removes the spaces only",
     {"one   two"}, home + repeat(ctrl('D'), 3) + ctrl('T'), {"onetwo"}, 4, 1},
    {"delete line moves the lines below up",
     {"one", "two", "three"}, up + ctrl('Y'), {"one", "three"}, 4, 2},
    {"word right stops on the next word's first character",
     {"one, two_2 three"}, home + ctrl('F') + ctrl('F'), {"one, two_2 three"}, 12, 1},
    {"word right stops at the end of the line",
     {"one", "two"}, up + home + ctrl('F'), {"one", "two"}, 4, 1},
    {"word left ends on the previous word's first character",
     {"one two three"}, ctrl('A') + ctrl('A'), {"one two three"}, 5, 1},
    {"word left stops at column 1",
     {"one", "  two"}, home + ctrl('D') + ctrl('D') + ctrl('A'), {"one", "  two"}, 1, 2},
    {"typing inside a line drops its trailing blanks first",
     {"ab    "}, home + ctrl('D') + "X", {"aXb"}, 3, 1},
    {"overtype past the end pads with spaces",
     {"ab"}, ctrl('V') + "cd", {"abcd"}, 5, 1},
};

// The session fixture already is a test class, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second test base.
class visual_edit_cases : public session, public ::testing::WithParamInterface<edit_case> {};

TEST_P(visual_edit_cases, LinesScreenAndCursor) {
    const edit_case& c = GetParam();
    lines(c.before);
    run(c.keys + leave);
    for (std::size_t i = 0; i < c.after.size(); ++i) EXPECT_EQ(line(static_cast<int>(i) + 1), c.after[i]) << "line " << i + 1;
    // Lines past the expected text must be empty up to the limit, which catches a stale copy left
    // at the bottom after a join or a delete moved lines up.
    for (int n = static_cast<int>(c.after.size()) + 1; n <= entry.max_lines; ++n) EXPECT_EQ(line(n), "") << "line " << n;
    EXPECT_EQ(msgbase.line_total, static_cast<int>(c.after.size()));
    auto t = screen(true);
    // The line array was checked above; this holds the caller's terminal to the same text, so an
    // edit that is stored but not redrawn fails here.
    expect_window_matches_lines(*t);
    expect_cursor(*t, c.column, c.line);
}

INSTANTIATE_TEST_SUITE_P(table, visual_edit_cases, ::testing::ValuesIn(cases));

TEST_F(visual_editing, WrappedTextPullsTheFollowingParagraphUp) {
    lines({words72 + "s", "and more", "", "next paragraph"});
    run(up + up + up + end_ + "!" + leave);
    EXPECT_EQ(line(1), std::string(66, 'w') + " ");
    EXPECT_EQ(line(2), "tails! and more");
    EXPECT_EQ(line(3), "");
    EXPECT_EQ(line(4), "next paragraph");
    expect_window_matches_lines(*screen());
}

TEST_F(visual_editing, TypingALongParagraphWrapsEveryLine) {
    std::string text;
    // 410 characters without a line end, so each line break in the result comes from the wrap.
    for (int i = 0; i < 60; ++i) text += "word" + std::to_string(i) + " ";
    lines({""});
    run(text + leave);
    std::string joined;
    for (int n = 1; n <= msgbase.line_total; ++n) {
        std::string l = line(n);
        EXPECT_LE(l.size(), 73u) << n;
        joined += l;
        // A space that falls on column 73 is not stored, while a wrapped word leaves its space on
        // the line above. Putting one back only where it is missing makes both kinds of break
        // compare equal to the typed text.
        if (!joined.empty() && joined.back() != ' ') joined += ' ';
    }
    EXPECT_EQ(rstrip(joined), rstrip(text));
    expect_window_matches_lines(*screen());
}

TEST_F(visual_editing, SplitAndWrapNeverPushTheLastLineOut) {
    entry.max_lines = 3;
    lines({"one two", "two", "three"});
    run(up + up + home + repeat(ctrl('D'), 3) + ctrl('N') + leave);
    EXPECT_EQ(line(1), "one two");
    EXPECT_EQ(line(3), "three");
    // Now the last line itself is full and a character arrives at column 73. Only its first 72
    // characters are compared: they must not wrap or push the lines above.
    lines({"a", "b", words72 + "s"});
    run("!" + leave);
    EXPECT_EQ(line(3).substr(0, 72), words72 + "s");
    EXPECT_EQ(line(2), "b");
    expect_window_matches_lines(*screen());
}

TEST_F(visual_editing, MacrosNeutralisedWhenSubstitutionsAreOff) {
    msgbase.substitutions = false;
    lines({"see @USER@ here"});
    // No editing key is typed, so the macro must be gone without the caller touching the line.
    // What stands in its place is left open; the terminal only has to agree with the array.
    run(leave);
    EXPECT_EQ(line(1).find("@USER@"), std::string::npos) << line(1);
    expect_window_matches_lines(*screen());
}

}  // namespace

namespace {

TEST_F(visual_editing, QuoteGoesBelowTheCursorLine) {
    call.message_text_file = dir.file("QUOTE.TXT");
    testing_support::write_file(call.message_text_file.c_str(),
                                "\r\nDate: x\r\n  To: y\r\nFrom: z\r\nSubj: s\r\n\r\nquoted one\r\n>> quoted two\r\nnot quoted\r\n");
    lines({"first", "second"});
    run(up + ctrl('Q') + "7\r8\r" + leave);
    EXPECT_EQ(line(1), "first");
    EXPECT_EQ(line(2), ">quoted one");
    // The quote mark goes in front of what is there, so a line already quoted twice gets a third
    // mark.
    EXPECT_EQ(line(3), ">>> quoted two");
    EXPECT_EQ(line(4), "");
    EXPECT_EQ(line(5), "second");
    auto t = screen(true);
    // The editor's screen is back after the questions.
    EXPECT_EQ(t->row(6), std::string(72, '-'));
    expect_window_matches_lines(*t);
    // The cursor stays on the line the quote was asked from, just past the five characters of
    // "first".
    expect_cursor(*t, 6, 1);
}

// The quote key asks for its range even when the header left an answer
// line behind (the subject, when the editor question was not asked): a
// subject beginning with a number is no starting line.
TEST_F(visual_editing, TheQuoteKeyAsksForItsRange) {
    call.message_text_file = dir.file("QUOTE.TXT");
    testing_support::write_file(call.message_text_file.c_str(),
                                "\r\nDate: x\r\n  To: y\r\nFrom: z\r\nSubj: s\r\n\r\nquoted one\r\nquoted two\r\n");
    lines({"first"});
    prompts.pending_command = "9 LIVES";
    run(ctrl('Q') + "7\r8\r" + leave);
    EXPECT_EQ(line(1), "first");
    EXPECT_EQ(line(2), ">quoted one");
    EXPECT_EQ(line(3), ">quoted two");
}

TEST_F(visual_editing, HelpAndQuoteSourceComeBackToTheEditor) {
    call.message_text_file = dir.file("QUOTE.TXT");
    lines({"text"});
    // Help waits for Enter; the quote source without a captured message
    // asks its questions and quotes nothing.
    run(ctrl('Z') + "\r" + ctrl('O') + "\r\r" + "!" + leave);
    EXPECT_FALSE(call.logoff_pending);
    EXPECT_EQ(line(1), "text!");
    auto t = screen(true);
    // substr counts from 0, so the title has to start in column 61 and nothing may follow it on
    // the row.
    EXPECT_EQ(t->row(1).substr(60), "\xDA\xC4Visual Editor\xC4\xBF");
    expect_window_matches_lines(*t);
    expect_cursor(*t, 6, 1);
}

TEST_F(visual_editing, TheLastAllowedLineFillsToItsEnd) {
    entry.max_lines = 2;
    lines({"one", std::string(72, 'a')});
    // On the last allowed line there is nowhere to wrap to. The space at column 73 is still not
    // stored, "b" to "i" fill columns 73 to 80, and the "j" is dropped.
    run(" bcdefghij" + leave);
    EXPECT_EQ(line(1), "one");
    EXPECT_EQ(line(2), std::string(72, 'a') + "bcdefghi");
    EXPECT_EQ(msgbase.line_total, 2);
    auto t = screen(true);
    expect_window_matches_lines(*t);
}

}  // namespace
