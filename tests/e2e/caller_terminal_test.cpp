// A caller on today's terminals: the stock telnet client in a tmux pane,
// straight into the door's own telnet line (socat hands the TCP connection
// over as standard I/O). The client goes to character mode with the door's
// echo alone, the full-screen editor takes every key at once and fits the
// pane's height, and on a UTF-8 line (set, or asked of tmux with ,auto) the
// pane shows the banner's signs and the editor's box, and what the caller
// types in UTF-8 is stored in CP437.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "tests/e2e/call_harness.h"
#include "tests/e2e/guide_harness.h"

namespace {

using guide_testing::free_port;
using guide_testing::have;
using guide_testing::listening;
using guide_testing::shell_quote;
using guide_testing::wait_until;
using testing_support::read_file;
using testing_support::temp_dir;

// A tmux pane of 80 columns by `rows` on a private server, in a UTF-8 locale.
struct pane {
    temp_dir socket_dir;
    explicit pane(const std::string& command, int rows) {
        tmux("new-session -d -x 80 -y " + std::to_string(rows) + " -s p " +
             shell_quote("LANG=C.UTF-8 LC_ALL=C.UTF-8 " + command + "; exec sleep 600"));
    }
    ~pane() { tmux("kill-server"); }
    std::string tmux(const std::string& args) const {
        return guide_testing::command_output("tmux -u -S " + socket_dir.file("tmux") + " -f /dev/null " + args +
                                             " 2>/dev/null");
    }
    std::string screen() const { return tmux("capture-pane -p -J -t p"); }
    std::string row(int r) const {
        std::string s = screen();
        std::size_t start = 0;
        for (int i = 1; i < r && start != std::string::npos; ++i) {
            start = s.find('\n', start);
            if (start != std::string::npos) ++start;
        }
        if (start == std::string::npos) return "";
        std::string line = s.substr(start, s.find('\n', start) - start);
        while (!line.empty() && line.back() == ' ') line.pop_back();
        return line;
    }
    bool shows(const std::string& text) const { return screen().find(text) != std::string::npos; }
    bool wait_for(const std::string& text, double seconds = 20) const {
        return wait_until([&] { return shows(text); }, seconds);
    }
    void type(const std::string& text) const { tmux("send-keys -t p -l " + shell_quote(text)); }
    void keys(const std::string& names) const { tmux("send-keys -t p " + names); }
};

// The door behind a TCP listener on the loopback address, one call.
struct listener {
    pid_t pid = -1;
    int port = free_port();
    listener(const std::string& system, const std::string& line) {
        pid = fork();
        if (pid == 0) {
            setpgid(0, 0);
            if (chdir(system.c_str()) != 0) _exit(120);
            setenv("DOOR_COM1", line.c_str(), 1);
            setenv("DOOR_CONSOLE", "none", 1);
            std::string door = testing_support::built_program("zandrel") + " DOOR.CFG " + system;
            std::string listen = "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr";
            execlp("socat", "socat", listen.c_str(), ("EXEC:" + door + ",nofork").c_str(), static_cast<char*>(nullptr));
            _exit(121);
        }
        EXPECT_TRUE(wait_until([&] { return listening(port); })) << "no listener";
    }
    ~listener() {
        kill(-pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
};

// A system whose host lets callers type every character (PCBOARD.DAT line
// 71: accented letters such as 82h are no longer filtered out).
struct system_dir : call_testing::remote_system {
    system_dir() {
        door_config("HOST", "NEWS", "M");
        host_line(71, "-1");
    }
};

}  // namespace

TEST(CallerTerminal, StockTelnetClientInCharacterModeWithOneEchoAndHotKeys) {
    if (!have("socat telnet tmux")) GTEST_SKIP() << "socat, telnet or tmux missing";
    const struct {
        const char* line;
        bool utf8;
    } rows[] = {{"stdio,telnet", false}, {"stdio,telnet,utf8", true}, {"stdio,telnet,auto", true}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.line);
        system_dir sys;
        const std::string base_before = read_file(sys.dir.file("MSG0"));
        listener door(sys.dir.path, r.line);
        // 20 rows: the window size the client reports sets the editor's.
        pane caller("telnet 127.0.0.1 " + std::to_string(door.port), 20);
        ASSERT_TRUE(caller.wait_for("Subject:")) << caller.screen();
        if (r.utf8) {
            // The banner's infinity signs and centred dots, as CP437 draws them.
            EXPECT_TRUE(caller.shows("\u221E (5\u22195\u221992) \u221E")) << caller.screen();
        }

        // Character mode, the door's echo alone: what is typed shows once,
        // before any Enter.
        caller.type("Hot keys");
        ASSERT_TRUE(caller.wait_for("Subject: (Blank)=abort? Hot keys")) << caller.screen();
        EXPECT_FALSE(caller.shows("HHoott")) << caller.screen();
        caller.keys("C-]");
        ASSERT_TRUE(caller.wait_for("telnet>")) << caller.screen();
        caller.type("status");
        caller.keys("Enter");
        ASSERT_TRUE(caller.wait_for("Remote character echo")) << caller.screen();
        EXPECT_TRUE(caller.shows("Operating in single character mode")) << caller.screen();
        caller.keys("Enter");  // back in the call: the Enter ends the subject
        ASSERT_TRUE(caller.wait_for("Use Visual Editor:?")) << caller.screen();
        caller.type("Y");
        caller.keys("Enter");

        // The full-screen editor: each key acts at once.
        ASSERT_TRUE(caller.wait_for("Insert Mode")) << caller.screen();
        if (r.utf8) {
            EXPECT_TRUE(caller.shows("\u250C\u2500Visual Editor\u2500\u2510")) << caller.screen();
        }
        EXPECT_NE(caller.row(20).find("left"), std::string::npos) << caller.screen();  // the time line, last row
        caller.type(r.utf8 ? "first caf\u00E9" : "first line");
        ASSERT_TRUE(caller.wait_for(r.utf8 ? "first caf\u00E9" : "first line")) << caller.screen();
        caller.keys("Enter");
        caller.type("second");
        ASSERT_TRUE(caller.wait_for("second")) << caller.screen();
        // The pane's own cursor keys: up to the first line, to its end.
        caller.keys("Up End");
        caller.type("!");
        ASSERT_TRUE(caller.wait_for(r.utf8 ? "first caf\u00E9!" : "first line!")) << caller.screen();
        caller.keys("Down Home Delete");
        ASSERT_TRUE(caller.wait_for("econd")) << caller.screen();
        caller.keys("C-u");
        ASSERT_TRUE(caller.wait_for("Message Entry Command?")) << caller.screen();
        caller.type("S");
        caller.keys("Enter");
        ASSERT_TRUE(caller.wait_for("Comment Left:")) << caller.screen();

        // Stored in CP437, nothing of any key sequence with it.
        std::string base = read_file(sys.dir.file("MSG0"));
        ASSERT_GT(base.size(), base_before.size());
        const std::string first = r.utf8 ? "first caf\x82!" : "first line!";
        EXPECT_NE(base.find(first), std::string::npos);
        EXPECT_NE(base.find("econd"), std::string::npos);
        EXPECT_EQ(base.find("second"), std::string::npos);
        EXPECT_EQ(base.find("[4~"), std::string::npos);
        EXPECT_EQ(base.find("OF"), std::string::npos);
    }
}

// Whole calls on a socket whose far end never answers the question: a ,auto
// line asks once at the start, waits its bounded time and goes on in CP437;
// a line without ,auto never asks. (The clock runs ten times as fast.)
TEST(CallerTerminal, OnlyAnAutoLineAsksAndNoAnswerMeansCp437) {
    const struct {
        const char* line;
        bool asked;
        bool utf8;
    } rows[] = {{"fd:3,auto", true, false}, {"fd:3", false, false}, {"fd:3,utf8", false, true}, {"fd:3,cp437", false, false}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.line);
        call_testing::remote_system sys("--logon 12:00");
        sys.door_config("HOST", "NEWS", "");
        call_testing::remote_call call(sys, "@2026-12-22 12:05:00 x10", {{"DOOR_COM1", r.line}});
        ASSERT_GT(call.pid, 0);
        EXPECT_EQ(call.exit_code(), 0) << read_file(sys.file("door.out"));
        const std::string question = "\r\xC3\xA9\x1b[6n";
        EXPECT_EQ(call.received.rfind(question, 0) == 0, r.asked) << call.received.substr(0, 40);
        if (!r.asked) {
            EXPECT_EQ(call.received.find("\x1b[6n"), std::string::npos);
        }
        // The banner's infinity sign: CP437 EC, or its UTF-8 form.
        EXPECT_NE(call.received.find(r.utf8 ? "\xE2\x88\x9E" : " \x1b[0;1;33m\xEC "), std::string::npos);
        if (!r.utf8) {
            EXPECT_EQ(call.received.find("\xE2\x88\x9E"), std::string::npos);
        }
    }
}
