// The comment's header prompts, line editor and command menu as a caller on
// the line drives them, judged by what lands in the base.
#include <gtest/gtest.h>

#include "platform/sstr.h"
#include "tests/msgentry/comment_fixture.h"

using namespace comment_test;
using lines = std::vector<std::string>;

namespace {

// Subject, no echo question (the board never echoes), the line editor.
const std::string start = "Subject\rN\r";
// Holds five finished lines but not the empty line that ends typing, because with a limit of five
// lines the editor stops by itself. The slip "teh" gives the edit command something to replace.
const std::string five = "one\rteh cat\rthree\rfour\rfive\r";

// Brings the text to the width of a fixed field: longer text is cut, shorter text is filled with
// blanks.
std::string cut(std::string s, std::size_t n) {
    s.resize(n, ' ');
    return s;
}

// Five finished lines are enough for a dropped call to save the comment; four are not. The last
// row drops the line at the command prompt, where the finished text is saved too.
TEST(comment_entry, carrier_loss_saves_five_lines_and_loses_four) {
    struct row {
        std::string typed, prompt;
        bool saved;
    } rows[] = {
        {"1\r2\r3\r4\r5\r", "6: ", true},
        {"1\r2\r3\r4\r", "5: ", false},
        {"1\r2\r3\r4\r5\r\r", "Message Entry Command? ", true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE("hung up at " + r.prompt);
        comment_call c({}, false);
        // A line prompt carries the number of the line about to be typed, so hanging up at "6: "
        // means that five lines are complete.
        c.hang_up_at(r.prompt);
        // The result is -1 whether the comment was saved or lost, so the stored base has to tell
        // the two apart.
        EXPECT_EQ(c.run(start + r.typed), -1) << c.err();
        stored_message m = c.comment();
        EXPECT_EQ(!m.header.empty(), r.saved) << c.caller_log();
        if (r.saved) {
            EXPECT_EQ(typed_lines(m), (lines{"1", "2", "3", "4", "5"}));
        }
        // The lock must be blank in the rows without a save as well, or a dropped call would hold
        // up other nodes.
        EXPECT_EQ(read_stored(c.base).lock(), "      ");
        EXPECT_NE(c.caller_log().find("Carrier Lost"), std::string::npos);
    }
}

// A subject that begins with a small letter is put in capitals as a whole; one that begins with a
// capital or a digit keeps its case. In "HI (deleted)" the inserted word stays small, so the
// capitals must come before the @ code is replaced.
TEST(comment_entry, subject_rules) {
    struct row {
        std::string typed, stored;
    } rows[] = {
        {"hello there", "HELLO THERE"},
        {"Hello there", "Hello there"},
        {"1st try", "1st try"},
        {"Hi @USER@ there", "Hi (deleted) there"},
        {"hi @first@", "HI (deleted)"},
        {"a subject far longer than twenty-five", "A SUBJECT FAR LONGER THAN"},
        // Leading blanks are trimmed; the case rule looks at the first
        // character that is left.
        {" hello", "HELLO"},
        {"   Hello there", "Hello there"},
        {" \x09 x", "X"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.typed);
        comment_call c({}, false);
        // After the subject and the editor question come one line of text, an empty line to end
        // typing, and S to save.
        EXPECT_EQ(c.run(r.typed + "\rN\rline\r\rS\r"), -1) << c.err();
        EXPECT_EQ(c.comment().subject(), cut(r.stored, 25));
    }
}

TEST(comment_entry, blank_subject_stores_nothing) {
    // A subject of blanks is an empty one.
    for (const char* typed : {"\r", "   \r"}) {
        SCOPED_TRACE(std::string("subject '") + typed + "'");
        comment_call c({}, false);
        std::size_t records = read_stored(c.base).records();
        EXPECT_EQ(c.run(typed), -1) << c.err();
        EXPECT_EQ(read_stored(c.base).records(), records);
        // The highest number in the fixture's base before a comment is added; a stored comment
        // would have raised it to 42.
        EXPECT_EQ(read_stored(c.base).high(), 41);
        EXPECT_EQ(c.caller_log().find("Comment Left"), std::string::npos);
        const std::string& seen = c.seen;
        EXPECT_NE(seen.find("Subject:"), std::string::npos);
        // Entry must end at the subject, before the question about the editor is put to the
        // caller.
        EXPECT_EQ(seen.find("Visual Editor"), std::string::npos);
        EXPECT_FALSE(testing_support::file_exists(c.dir.file("1.TXT")));
    }
}

// The message captured as the quote source is marked read; the new comment
// is unread all the same: no read date, no read time.
TEST(comment_entry, a_new_comment_has_the_read_fields_of_a_new_message) {
    comment_call c({}, false);
    EXPECT_EQ(c.run("Fresh\rN\rline\r\rS\r"), -1) << c.err();
    std::string header = c.comment().header;
    ASSERT_EQ(header.size(), 128u);
    // The read date is a four-byte number at offset 48, zero while unread. The read time is the
    // five characters right after it, left blank.
    EXPECT_EQ(header.substr(48, 4), std::string(4, '\0'));
    EXPECT_EQ(header.substr(52, 5), "     ");
}

TEST(comment_entry, editor_commands_on_five_lines) {
    struct row {
        const char* what;
        int max_lines;
        // Answers typed from the command prompt on. An edit takes the line number, then old;new,
        // and an empty answer ends it; an answer without ; or with no match changes nothing. Rows
        // that do not abort end in S, because the result can only be judged once it is stored.
        std::string commands;
        lines stored;  // empty: nothing saved
    } rows[] = {
        {"delete line 3", 99, "D\r3\rY\rS\r", {"one", "teh cat", "four", "five"}},
        {"delete refused", 99, "D\r3\rN\rS\r", {"one", "teh cat", "three", "four", "five"}},
        {"delete out of range", 99, "D\r9\rS\r", {"one", "teh cat", "three", "four", "five"}},
        {"edit teh;the", 99, "E\r2\rteh;the\r\rS\r", {"one", "the cat", "three", "four", "five"}},
        {"edit without ; or a match", 99, "E\r2\rteh\rdog;x\r\rS\r", {"one", "teh cat", "three", "four", "five"}},
        {"insert below the limit", 99, "I\r2\rnew\rS\r", {"one", "new", "teh cat", "three", "four", "five"}},
        {"insert at the limit", 5, "I\r2\rnew\rS\r", {"one", "new", "teh cat", "three", "four"}},
        {"list", 99, "L\rS\r", {"one", "teh cat", "three", "four", "five"}},
        {"continue the last line", 99, "C\r more\r\rS\r", {"one", "teh cat", "three", "four", "five more"}},
        {"protect is not offered", 99, "P\rS\r", {"one", "teh cat", "three", "four", "five"}},
        {"abort", 99, "A\rY\r", {}},
        {"abort declined", 99, "A\rN\rS\r", {"one", "teh cat", "three", "four", "five"}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        comment_call c({}, false);
        hostcfg.max_message_lines = static_cast<std::int16_t>(r.max_lines);
        // At the limit the fifth line ends the typing by itself.
        std::string end = r.max_lines == 5 ? "" : "\r";
        // With the limit of 99 the extra return is an empty sixth line, which leads to the command
        // prompt. Sent at the limit of 5, it would reach that prompt as an empty answer.
        EXPECT_EQ(c.run(start + five + end + r.commands), -1) << c.err();
        stored_message m = c.comment();
        // An empty list stands for an aborted comment: nothing may be in the base, and the log
        // must say why.
        if (r.stored.empty()) {
            EXPECT_TRUE(m.header.empty());
            EXPECT_NE(c.caller_log().find("Text entry aborted ..."), std::string::npos);
            continue;
        }
        EXPECT_EQ(typed_lines(m), r.stored);
        EXPECT_EQ(m.header[0], '~');
        EXPECT_EQ(read_stored(c.base).lock(), "      ");
    }
}

TEST(comment_entry, list_shows_every_line_numbered) {
    comment_call c({}, false);
    EXPECT_EQ(c.run(start + five + "\rL\rS\r"), -1) << c.err();
    const std::string& seen = c.seen;
    std::size_t list = seen.rfind("Message Entry Command?");
    // The last prompt took S and the one before it took L, so the listing starts at the
    // next-to-last prompt. Searching from there leaves out the same words as they were first
    // typed.
    list = seen.rfind("Message Entry Command?", list - 1);
    for (const char* text : {"one", "teh cat", "three", "four", "five"})
        EXPECT_NE(seen.find(text, list), std::string::npos) << text;
    // The editor also shows "5: " while the text is typed; only one after the L command proves
    // that the listing is numbered.
    EXPECT_NE(seen.find("5: ", list), std::string::npos);
}

TEST(comment_entry, quote_7_to_9_of_the_captured_message) {
    comment_call c({}, false);
    EXPECT_EQ(c.run(start + five + "\rQ\r7\r9\rS\r"), -1) << c.err();
    lines got = typed_lines(c.comment());
    ASSERT_EQ(got.size(), 8u);
    EXPECT_EQ(lines(got.begin(), got.begin() + 5), (lines{"one", "teh cat", "three", "four", "five"}));
    // The three quoted lines are the first text lines of a message of the
    // base, each with a ">" in front.
    stored_base b = read_stored(c.base);
    // Which message was captured is not fixed here, so the messages up to 41 are searched. The new
    // comment is 42 and stays out, or its own text could be taken for the source.
    bool matched = false;
    for (long n = b.low(); n <= 41 && !matched; ++n) {
        lines text = typed_lines(find_stored(c.base, n));
        // A message with fewer than three lines cannot be the source, and reading text[2] from it
        // would run past the end.
        if (text.size() < 3) continue;
        matched = got[5] == ">" + text[0] && got[6] == ">" + text[1] && got[7] == ">" + text[2];
    }
    EXPECT_TRUE(matched) << got[5] << "|" << got[6] << "|" << got[7];
    EXPECT_FALSE(testing_support::file_exists(c.dir.file("1.TXT")));
}

TEST(comment_entry, ten_empty_answers_end_the_call_and_keep_the_message) {
    comment_call c({}, false);
    // The first return ends the typing; the ten that follow are empty answers to the command
    // prompt.
    EXPECT_EQ(c.run(start + five + "\r" + std::string(10, '\r')), -1) << c.err();
    EXPECT_EQ(typed_lines(c.comment()), (lines{"one", "teh cat", "three", "four", "five"}));
    EXPECT_NE(c.caller_log().find("Excessive Input Errors!"), std::string::npos);
    EXPECT_TRUE(call.logoff_pending);
}

// NOVIA leaves out the two closing lines and takes "on" in any case. NOSUBS turns @ codes in the
// text into "(deleted)" for a caller of security 20 but not for one of 110; without it the text
// keeps them.
TEST(comment_entry, environment_switches) {
    struct row {
        const char* what;
        std::vector<std::pair<std::string, std::string>> env;
        int security;
        // These calls run on a board that echoes, so the echo question comes between the subject
        // and the editor question and needs its own answer.
        std::string echo;
        lines stored;
        // The file appears only when the switch is on and the caller also answers Y; either one
        // alone leaves no file.
        bool echoflag_file;
    } rows[] = {
        {"NOVIA on", {{"NOVIA", "oN"}}, 20, "N\r", {"x @USER@"}, false},
        {"ECHOFLAG with echo", {{"ECHOFLAG", "on"}}, 20, "Y\r", {"x @USER@", "---", " \xFE Via ZandrelMesg 3.4 "}, true},
        {"ECHOFLAG without echo", {{"ECHOFLAG", "ON"}}, 20, "N\r", {"x @USER@", "---", " \xFE Via ZandrelMesg 3.4 "}, false},
        {"ECHOFLAG not exactly on", {{"ECHOFLAG", "YES"}}, 20, "Y\r", {"x @USER@", "---", " \xFE Via ZandrelMesg 3.4 "}, false},
        {"NOSUBS for a caller", {{"PCB", "/nosubs"}, {"NOVIA", "ON"}}, 20, "N\r", {"x (deleted)"}, false},
        {"NOSUBS for the sysop", {{"PCB", "/NOSUBS"}, {"NOVIA", "ON"}}, 110, "N\r", {"x @USER@"}, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        comment_call c(r.env, true);
        // Set before the run, because the NOSUBS rows differ only in the security of the caller.
        users.current_security = static_cast<std::int16_t>(r.security);
        EXPECT_EQ(c.run("Subject\r" + r.echo + "N\rx @USER@\r\rS\r"), -1) << c.err();
        stored_message m = c.comment();
        // Compares all stored lines instead of typed_lines, since the closing lines the door adds
        // are part of what is tested.
        EXPECT_EQ(m.lines, r.stored);
        EXPECT_EQ(testing_support::file_exists(c.dir.file("ECHOFLAG")), r.echoflag_file);
    }
}

}  // namespace
