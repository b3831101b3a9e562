// Whole runs of the real binary, with a pty as the sysop's terminal.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/sstr.h"
#include "tests/common/testing.h"

using namespace testing_support;

namespace {

// The door running on a pty console: the test reads what the sysop's
// terminal shows and types on it.
struct door_process {
    // Positive only while there is a child to reap: it stays -1 when openpty or fork fails, and
    // exit_code() sets it back to -1 after collecting the child.
    pid_t pid = -1;
    int master = -1;
    // Everything read so far. wait_for() searches it from the start, so a text that has already
    // appeared matches again at once.
    std::string shown;

    door_process(const std::string& cwd, const std::vector<std::string>& args,
                 const std::vector<std::pair<std::string, std::string>>& env = {}) {
        int slave = -1;
        char name[256];
        // The order is rows, then columns: 25 by 80.
        struct winsize ws = {25, 80, 0, 0};
        if (openpty(&master, &slave, name, nullptr, &ws) != 0) return;
        pid = fork();
        if (pid == 0) {
            // A session of its own detaches the child from the test's controlling terminal. Its
            // standard descriptors go to /dev/null below, and DOOR_CONSOLE tells it the pty by
            // name.
            setsid();
            if (chdir(cwd.c_str()) != 0) _exit(120);
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            setenv("DOOR_CONSOLE", name, 1);
            for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
            std::string program = built_program("zandrel");
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>(program.c_str()));
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            // Reached only when execv fails; 121 then shows up in exit_code(), as 120 does for a
            // failed chdir. _exit skips the exit handlers inherited from the test process.
            _exit(121);
        }
        // While the parent held the slave open, the master would never report the hang-up that
        // ends the read loops.
        close(slave);
    }
    ~door_process() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (master >= 0) close(master);
    }
    // Reads what the terminal shows until `text` appears (or 20 s pass).
    bool wait_for(const std::string& text) {
        for (int i = 0; i < 200; ++i) {
            if (shown.find(text) != std::string::npos) return true;
            struct pollfd p = {master, POLLIN, 0};
            if (poll(&p, 1, 100) > 0) {
                char buf[4096];
                ssize_t n = read(master, buf, sizeof buf);
                // On Linux the master's read fails with EIO, rather than returning 0, once the
                // last slave descriptor is closed, so both count as the end.
                if (n <= 0) return shown.find(text) != std::string::npos;
                shown.append(buf, static_cast<std::size_t>(n));
            }
        }
        return false;
    }
    void type(const std::string& keys) { (void)!write(master, keys.data(), keys.size()); }
    int exit_code() {
        // Read what the terminal shows until the door lets go of it, then
        // collect its exit status.
        for (int i = 0; i < 200; ++i) {
            struct pollfd p = {master, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) {
                siginfo_t info{};
                // WNOWAIT leaves an ended child to be collected by the waitpid below. si_pid stays
                // 0 while the child still runs, and then the loop goes on reading.
                if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                    info.si_pid == 0)
                    continue;
                break;
            }
            char buf[4096];
            ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) break;
            shown.append(buf, static_cast<std::size_t>(n));
        }
        int status = 0;
        // Bounds the blocking wait: after 20 s SIGALRM, by default, ends the whole test program.
        alarm(20);
        pid_t r = waitpid(pid, &status, 0);
        alarm(0);
        if (r != pid) return -1;
        // Keeps the destructor from killing a process id that the system may have reused.
        pid = -1;
        // Death by a signal gives 128 plus its number, so SIGKILL (9) gives 137.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
};

TEST(DoorProcess, WithoutArgumentsShowsUsageAndEndsWith99) {
    temp_dir dir;
    door_process door(dir.path, {});
    ASSERT_GT(door.pid, 0);
    ASSERT_TRUE(door.wait_for("(15 second delay) Press (Enter):")) << door.shown;
    door.type("\r");
    EXPECT_EQ(door.exit_code(), 99);
    EXPECT_NE(door.shown.find("Usage:   PROGRAM CONFIG_FILE SYSTEM_DIR [LOCAL]"), std::string::npos);
    EXPECT_NE(door.shown.find("Example: morvath morvath.cnf c:\\pcb2 LOCAL"), std::string::npos);
    std::string log = read_file(dir.file("$door.err"));
    EXPECT_NE(log.find(" in Morvath 3.40 of 04-01-91\r\n Error:  Invalid command parameters\r\n"), std::string::npos)
        << log;
}

TEST(DoorProcess, LocalRunShowsBannerAndEndsNormally) {
    temp_dir dir;
    write_users(dir.file("USERS"), {"SYSOP"});
    write_host_config(dir.path, {{5, "-1"}, {29, dir.file("USERS")}});
    write_file(dir.file("DOOR.CFG"), "BIOS\r\n\r\n\r\n");
    door_process door(dir.path, {"DOOR.CFG", dir.path, "LOCAL"});
    ASSERT_GT(door.pid, 0);
    // No wait_for() comes first here, so it is exit_code() that fills `shown`; the banner checks
    // must follow it.
    EXPECT_EQ(door.exit_code(), 0);
    // The banner reaches the sysop's terminal as UTF-8: the infinity sign.
    EXPECT_NE(door.shown.find("The Z"), std::string::npos);
    EXPECT_NE(door.shown.find("\xE2\x88\x9E"), std::string::npos);
}

}  // namespace
