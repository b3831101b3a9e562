// The attachable sysop console through the real binaries: the door runs
// headless with its caller on a socketpair and DOOR_CONSOLE=attach:PATH, and
// the sysop attaches from a tmux pane with `zandrel --attach PATH`.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/common/testing.h"
#include "tests/e2e/console_harness.h"

using namespace testing_support;
using namespace console_harness;

namespace {

// A client the test hangs up (its tmux server killed) ends inside the leak
// checker of a sanitizer build, which can then spin for ever; the clients
// in panes run without it.
const std::string no_leak_check = "ASAN_OPTIONS=detect_leaks=0 ";

// What the caller sees as text: colour and cursor sequences taken out.
std::string plain(const std::string& bytes) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
            // Both introducer bytes are stepped over first, because '[' itself lies in the range
            // '@' to '~' and would pass for the final byte.
            i += 2;
            while (i < bytes.size() && !(bytes[i] >= '@' && bytes[i] <= '~')) ++i;
            // The loop's own increment drops the final byte, so ESC[1;31mHi comes out as Hi. A
            // sequence cut off at the end of the input yields nothing.
            continue;
        }
        out += bytes[i];
    }
    return out;
}

// The received bytes are stripped afresh on each poll, so a sequence that arrives in two parts is
// still removed once it is complete. Text that came earlier matches too, so wait for words that
// are new at that step.
bool caller_read(door_call& door, const std::string& text) {
    return wait_until([&] { return plain(door.received()).find(text) != std::string::npos; });
}

class AttachConsole : public ::testing::Test {
protected:
    host_system sys;
    // Must stay below sys, whose directory it is built from.
    std::string path = sys.file("node1.sock");

    void SetUp() override {
        // A skip in SetUp() also keeps the test body from running.
        if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    }
    // The pane's program: the client, then a long sleep so that its last
    // words stay on the pane.
    std::string client(const std::string& flags = "") const {
        // The flags are appended as they are, so they need a leading space, as in " --take-over".
        // The echoed exit status is what the tests wait for as "client ended 0" or "client ended
        // 1".
        return no_leak_check + built_program("zandrel") + " --attach " + path + flags +
               "; echo \"client ended $?\"; exec sleep 600";
    }
    // Waits for the socket to appear in the file system; a client started sooner would have
    // nothing to attach to.
    bool listening() const {
        return wait_until([&] {
            struct stat st{};
            return ::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
        });
    }
};

TEST_F(AttachConsole, TheSysopSeesTheCallSteersItDetachesAndComesBack) {
    door_call door(sys, "attach:" + path, true);
    ASSERT_TRUE(listening());
    // The prompt is awaited before anyone attaches, so the client has to show a screen that was
    // drawn before it came.
    ASSERT_TRUE(caller_read(door, "Subject:")) << door.received();

    tmux_pane pane(client());
    ASSERT_TRUE(at_subject_prompt(pane)) << pane.screen();  // the whole screen, status line included
    EXPECT_NE(pane.screen().find("Welcome to"), std::string::npos) << pane.screen();

    pane.keys("Home");
    ASSERT_TRUE(wait_until([&] { return pane.row(25).find("F10=Chat") != std::string::npos; })) << pane.screen();

    pane.keys("F10");
    // Typing waits until the chat has opened, or the words could land in the subject field.
    ASSERT_TRUE(caller_read(door, "would like to chat")) << door.received();
    pane.type("hello caller");
    ASSERT_TRUE(caller_read(door, "hello caller")) << door.received();
    door.caller_types("hello sysop");
    ASSERT_TRUE(wait_until([&] { return pane.shows("hello sysop"); })) << pane.screen();
    pane.keys("Escape");
    ASSERT_TRUE(caller_read(door, "CHAT ended")) << door.received();

    pane.keys("C-]");
    ASSERT_TRUE(wait_until([&] { return pane.shows("client ended 0"); })) << pane.screen();
    EXPECT_TRUE(pane.shows("detached")) << pane.screen();
    EXPECT_TRUE(door.running());

    // The old pane program is still in its sleep, so -k is needed to replace it. Quoting keeps the
    // whole shell command a single argument.
    pane.tmux("respawn-pane -k -t door " + shell_quote(client()));
    ASSERT_TRUE(at_subject_prompt(pane)) << pane.screen();
    // These words were written before the detach, so a returning client must be given the current
    // screen and not just later output.
    EXPECT_TRUE(pane.shows("CHAT ended")) << pane.screen();

    pane.keys("F8");  // the sysop ends the call
    EXPECT_EQ(door.exit_code(), 0);
    EXPECT_TRUE(door.caller_saw("The sysop has ended your call")) << door.received();
    ASSERT_TRUE(wait_until([&] { return pane.shows("client ended 0"); })) << pane.screen();
    EXPECT_NE(::access(path.c_str(), F_OK), 0);  // the socket went with the door
    // Only the first 20 characters of the path are compared, so an entry that shortens a long path
    // still matches.
    EXPECT_NE(sys.caller_log().find("Sysop console: " + path.substr(0, 20)), std::string::npos) << sys.caller_log();
}

TEST_F(AttachConsole, OneSysopAtATimeAndAKilledClientLeavesTheCallRunning) {
    door_call door(sys, "attach:" + path, true);
    ASSERT_TRUE(listening());
    tmux_pane first(client());
    ASSERT_TRUE(at_subject_prompt(first)) << first.screen();

    tmux_pane second(client());
    // Without --take-over a second client is turned away with status 1, and the first keeps the
    // console.
    ASSERT_TRUE(wait_until([&] { return second.shows("client ended 1"); })) << second.screen();
    EXPECT_TRUE(second.shows("another sysop is attached")) << second.screen();

    // The first sysop's window dies with its terminal server.
    first.tmux("kill-server");
    // The echo of this line shows that the door still serves its caller after the client vanished
    // without detaching.
    door.caller_types("Killed client\r");
    ASSERT_TRUE(caller_read(door, "Killed client")) << door.received();
    EXPECT_TRUE(door.running());

    // No --take-over here: the killed client's place must have become free by itself.
    second.tmux("respawn-pane -k -t door " + shell_quote(client()));
    // The subject has been answered by now, so the status line is checked instead of the subject
    // prompt.
    ASSERT_TRUE(wait_until([&] { return second.row(24).find("ZandrelMesg") != std::string::npos; })) << second.screen();

    tmux_pane third(client(" --take-over"));
    ASSERT_TRUE(wait_until([&] { return third.row(24).find("ZandrelMesg") != std::string::npos; })) << third.screen();
    ASSERT_TRUE(wait_until([&] { return second.shows("took the console over"); })) << second.screen();
    EXPECT_TRUE(door.running());
}

TEST_F(AttachConsole, AnotherUserIsRefused) {
    if (::geteuid() != 0 || std::system("command -v setpriv >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "needs root and setpriv to run a client as another user";
    door_call door(sys, "attach:" + path, true);
    ASSERT_TRUE(listening());
    // Opened to everyone by hand, so that only the door's own check stands.
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    ::chmod(sys.dir.path.c_str(), 0755);
    // client() cannot be used, as setpriv has to stand between the environment setting and the
    // program. The setting is inherited through setpriv.
    tmux_pane pane(no_leak_check + "setpriv --reuid=65534 --regid=65534 --clear-groups " + built_program("zandrel") + " --attach " +
                   path + "; echo \"client ended $?\"; exec sleep 600");
    ASSERT_TRUE(wait_until([&] { return pane.shows("client ended 1"); })) << pane.screen();
    EXPECT_TRUE(pane.shows("own user or root")) << pane.screen();
    EXPECT_TRUE(door.running());
}

TEST_F(AttachConsole, TheDosShellRunsOnATerminalOfItsOwnWithoutTheSocket) {
    std::string script = sys.file("shell.sh");
    std::string fds = sys.file("shell-fds.txt");
    // The script lists its own open descriptors and its terminal, then waits at read, which holds
    // the shell open until the sysop has answered.
    write_file(script, "#!/bin/sh\nls -l /proc/$$/fd > " + fds + " 2>&1\ntty >> " + fds +
                           "\necho SHELL IS HERE\nread answer\necho \"shell read $answer\" >> " + fds + "\n");
    ::chmod(script.c_str(), 0755);
    // COMSPEC makes the script the shell that F5 starts.
    door_call door(sys, "attach:" + path, true, {{"COMSPEC", script}});
    ASSERT_TRUE(listening());
    tmux_pane pane(client());
    ASSERT_TRUE(at_subject_prompt(pane)) << pane.screen();

    pane.keys("F5");
    ASSERT_TRUE(wait_until([&] { return pane.shows("SHELL IS HERE"); })) << pane.screen();
    pane.type("yes");
    pane.keys("Enter");
    // Once the door is back the script has ended, so its file is complete when it is read below.
    ASSERT_TRUE(wait_until([&] { return pane.shows("back from DOS"); })) << pane.screen();
    ASSERT_TRUE(at_subject_prompt(pane)) << pane.screen();

    std::string seen = read_file(fds);
    EXPECT_EQ(seen.find("socket:"), std::string::npos) << seen;  // neither the console's nor the caller's
    EXPECT_NE(seen.find("/dev/pts/"), std::string::npos) << seen;
    // The answer typed in the pane reached the shell, so input passes through the client as well
    // as output.
    EXPECT_NE(seen.find("shell read yes"), std::string::npos) << seen;
    EXPECT_TRUE(door.running());
}

TEST_F(AttachConsole, NobodyAttachedIsAHeadlessCall) {
    door_call door(sys, "attach:" + path, true);
    ASSERT_TRUE(listening());
    ASSERT_TRUE(caller_read(door, "Subject:")) << door.received();
    // Each answer waits for its own prompt, so a call that stalls fails at the step where it
    // stopped.
    door.caller_types("Nobody watching\r");
    ASSERT_TRUE(caller_read(door, "Use Visual Editor")) << door.received();
    door.caller_types("N\r");
    ASSERT_TRUE(caller_read(door, "1: ")) << door.received();
    door.caller_types("A comment nobody saw typed.\r");
    ASSERT_TRUE(caller_read(door, "2: ")) << door.received();
    // An empty line ends the text and leads to the command prompt, where S saves the comment.
    door.caller_types("\r");
    ASSERT_TRUE(caller_read(door, "Message Entry Command?")) << door.received();
    door.caller_types("S\r");
    EXPECT_EQ(door.exit_code(), 0) << door.received();
    EXPECT_TRUE(door.caller_saw("Comment Left")) << door.received();
}

}  // namespace
