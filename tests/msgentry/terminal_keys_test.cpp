// Every editing key as the terminals callers use send it, into both editors.
// In the full-screen editor each key does what its control code does (the
// same lines, cursor, mode and screen); in the line editor it does nothing
// at all. No byte of any sequence is ever typed into the message.
#include "tests/msgentry/visual_session.h"

#include "msgentry/line_editor.h"

using namespace visual_testing;

namespace {

using terminal_keys = session;

struct key_form {
    const char* family;
    const char* key;
    std::string bytes;
};

std::string doorway(std::uint8_t scan) { return std::string(1, '\0') + static_cast<char>(scan); }

// What the terminals send, family by family.
const key_form forms[] = {
    // the door's own table: ANSI cursor keys and the BBS forms of End, Ins, PgUp, PgDn
    {"ANSI", "Up", "\x1b[A"}, {"ANSI", "Down", "\x1b[B"}, {"ANSI", "Right", "\x1b[C"}, {"ANSI", "Left", "\x1b[D"},
    {"ANSI", "Home", "\x1b[H"}, {"ANSI", "End", "\x1b[K"}, {"ANSI", "End", "\x1b[R"}, {"ANSI", "Ins", "\x1b[n"},
    {"ANSI", "PgDn", "\x1b[q"}, {"ANSI", "PgUp", "\x1b[r"},
    // VT220 and the Linux console: CSI n ~
    {"VT220", "Home", "\x1b[1~"}, {"VT220", "Ins", "\x1b[2~"}, {"VT220", "Del", "\x1b[3~"}, {"VT220", "End", "\x1b[4~"},
    {"VT220", "PgUp", "\x1b[5~"}, {"VT220", "PgDn", "\x1b[6~"},
    // xterm: SS3 in application mode, CSI H and F, modifiers
    {"xterm", "Up", "\x1bOA"}, {"xterm", "Down", "\x1bOB"}, {"xterm", "Right", "\x1bOC"}, {"xterm", "Left", "\x1bOD"},
    {"xterm", "Home", "\x1bOH"}, {"xterm", "End", "\x1bOF"}, {"xterm", "End", "\x1b[F"},
    {"xterm", "Ctrl-Left", "\x1b[1;5D"}, {"xterm", "Ctrl-Right", "\x1b[1;5C"},
    {"xterm", "Ctrl-Left", "\x1b[5D"}, {"xterm", "Ctrl-Right", "\x1b[5C"},
    // rxvt
    {"rxvt", "Home", "\x1b[7~"}, {"rxvt", "End", "\x1b[8~"}, {"rxvt", "Ctrl-Left", "\x1bOd"},
    {"rxvt", "Ctrl-Right", "\x1bOc"},
    // BBS terminals (ANSI-BBS)
    {"BBS", "Ins", "\x1b[@"}, {"BBS", "PgUp", "\x1b[V"}, {"BBS", "PgDn", "\x1b[U"},
    // SS3 forms of the door's own table
    {"SS3", "End", "\x1bOK"}, {"SS3", "Ins", "\x1bOn"}, {"SS3", "PgDn", "\x1bOq"}, {"SS3", "PgUp", "\x1bOr"},
    // a terminal in doorway mode: NUL and the PC scan code
    {"doorway", "Home", doorway(0x47)}, {"doorway", "Up", doorway(0x48)}, {"doorway", "PgUp", doorway(0x49)},
    {"doorway", "Left", doorway(0x4B)}, {"doorway", "Right", doorway(0x4D)}, {"doorway", "End", doorway(0x4F)},
    {"doorway", "Down", doorway(0x50)}, {"doorway", "PgDn", doorway(0x51)}, {"doorway", "Ins", doorway(0x52)},
    {"doorway", "Del", doorway(0x53)}, {"doorway", "Ctrl-Left", doorway(0x73)}, {"doorway", "Ctrl-Right", doorway(0x74)},
};

// The control code each key stands for in the full-screen editor.
std::string control_code(const std::string& key) {
    const struct {
        const char* key;
        char code;
    } table[] = {
        {"Home", 'W'}, {"Up", 'E'},   {"PgUp", 'R'}, {"Left", 'S'}, {"Right", 'D'},     {"End", 'P'},
        {"Down", 'X'}, {"PgDn", 'C'}, {"Ins", 'V'},  {"Del", 'G'},  {"Ctrl-Left", 'A'}, {"Ctrl-Right", 'F'},
    };
    for (const auto& t : table)
        if (key == t.key) return ctrl(t.code);
    ADD_FAILURE() << "no control code for " << key;
    return "";
}

std::vector<std::string> some_text() {
    std::vector<std::string> text;
    for (int i = 1; i <= 40; ++i) text.push_back("line " + std::to_string(i) + " has some words");
    return text;
}

struct outcome {
    std::vector<std::string> lines;
    int cursor_line, cursor_column, top_line;
    bool insert_mode;
    std::vector<std::string> screen;
};

TEST_F(terminal_keys, EachKeyDoesInTheFullScreenEditorWhatItsControlCodeDoes) {
    // Up twice and two to the left first, so that every key has room to act.
    const std::string before = ctrl('E') + ctrl('E') + ctrl('S') + ctrl('S');
    auto edit = [&](const std::string& key) {
        fresh_line();
        lines(some_text());
        visual_init();
        // "x" after the key is typed where the key left the cursor.
        run(before + key + "x" + leave);
        outcome o{{}, visual.cursor_line, visual.cursor_column, visual.top_line, visual.insert_mode, {}};
        for (int n = 1; n <= 41; ++n) o.lines.push_back(line(n));
        auto t = screen(true);
        for (int r = 1; r <= visual.rows; ++r) o.screen.push_back(t->row(r));
        EXPECT_FALSE(call.logoff_pending);
        return o;
    };
    for (const auto& f : forms) {
        SCOPED_TRACE(std::string(f.family) + " " + f.key + " " + ::testing::PrintToString(f.bytes));
        outcome by_key = edit(f.bytes);
        outcome by_code = edit(control_code(f.key));
        EXPECT_EQ(by_key.lines, by_code.lines);
        EXPECT_EQ(by_key.cursor_line, by_code.cursor_line);
        EXPECT_EQ(by_key.cursor_column, by_code.cursor_column);
        EXPECT_EQ(by_key.top_line, by_code.top_line);
        EXPECT_EQ(by_key.insert_mode, by_code.insert_mode);
        EXPECT_EQ(by_key.screen, by_code.screen);
    }
}

TEST_F(terminal_keys, NoKeyLeavesATraceInTheLineEditor) {
    for (const auto& f : forms) {
        SCOPED_TRACE(std::string(f.family) + " " + f.key + " " + ::testing::PrintToString(f.bytes));
        fresh_line();
        lines({""});
        entry.max_lines = 99;
        run("ab" + f.bytes + "c\r\r", enter_lines);
        EXPECT_FALSE(call.logoff_pending);
        EXPECT_EQ(line(1), "abc");
        EXPECT_EQ(line(2), "");
        // The caller saw the line as typed, nothing else on it.
        auto t = screen();
        bool found = false;
        for (int r = 1; r <= t->rows; ++r)
            if (t->row(r).rfind(" 1: ", 0) == 0) {
                EXPECT_EQ(t->row(r), " 1: abc");
                found = true;
            }
        EXPECT_TRUE(found);
    }
}

}  // namespace
