// The real door with a pty as the sysop terminal: what the sysop sees, the
// keys the sysop types, and the terminal given back as it was.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sstr.h"
#include "tests/common/testing.h"

namespace {

struct door_on_pty {
    int master = -1;
    int slave = -1;
    pid_t pid = -1;
    std::string seen;
    termios before{};  // the terminal as it was before the door started

    door_on_pty(const std::vector<std::string>& args, const std::string& dir) {
        winsize ws{};
        ws.ws_row = 25;
        ws.ws_col = 80;
        char name[128];
        if (openpty(&master, &slave, name, nullptr, &ws) != 0) throw std::runtime_error("openpty");
        if (tcgetattr(slave, &before) != 0) throw std::runtime_error("tcgetattr");
        std::string program = testing_support::built_program("zandrel");
        pid = fork();
        if (pid == 0) {
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            close(master);
            if (chdir(dir.c_str()) != 0) _exit(126);
            setenv("DOOR_CONSOLE", name, 1);
            std::vector<char*> argv{const_cast<char*>(program.c_str())};
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
    }
    ~door_on_pty() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        close(master);
        close(slave);
    }

    // Reads what the door draws until `text` has appeared (false after 10 s).
    bool wait_for(const std::string& text) {
        while (seen.find(text) == std::string::npos) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 10000) <= 0) return false;
            char buf[4096];
            ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) return false;
            seen.append(buf, static_cast<std::size_t>(n));
        }
        return true;
    }

    int wait_exit() {
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
};

// A system directory without PCBOARD.DAT: the door's fatal report on the
// local screen, then the pause that a key on the sysop terminal ends.
TEST(SysopTerminal, TheFatalReportIsShownAKeyEndsThePauseAndTheTerminalIsGivenBack) {
    testing_support::temp_dir dir;
    door_on_pty door({"DOOR.CFG", dir.path, "LOCAL"}, dir.path);
    // Taken before the door started: the door makes the terminal raw at once.
    const termios before = door.before;
    ASSERT_TRUE(before.c_lflag & ICANON);

    ASSERT_TRUE(door.wait_for("Press (Enter):")) << door.seen;
    EXPECT_TRUE(door.wait_for("\x07\x07")) << door.seen;  // the pause rings twice
    EXPECT_NE(door.seen.find("Error:"), std::string::npos);
    termios raw{};
    ASSERT_EQ(tcgetattr(door.slave, &raw), 0);
    EXPECT_FALSE(raw.c_lflag & (ICANON | ECHO));

    ASSERT_EQ(write(door.master, "\r", 1), 1);
    EXPECT_EQ(door.wait_exit(), 99);
    EXPECT_TRUE(door.wait_for("\x1b[?7h\x1b[?25h")) << door.seen;
    termios after{};
    ASSERT_EQ(tcgetattr(door.slave, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
}

}  // namespace
