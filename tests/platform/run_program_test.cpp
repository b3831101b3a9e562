// Programs run from the door (the DOS shell): started with normal signal
// handling and none of the door's files, and a name that cannot be run is
// reported as such.
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "platform/dos/dos.h"
#include "platform/process.h"
#include "platform/sstr.h"
#include "platform/console/terminal.h"
#include "tests/common/testing.h"

using testing_support::read_file;
using testing_support::temp_dir;
using testing_support::write_file;

// Each test writes small files into a temporary directory, hands a name to run_program and checks
// its result, and two of them run a shell script that records its own state from /proc. The first
// test runs in a forked child because it installs signal handlers, and the child's exit status
// carries its verdict back. The terminal test stays in the test process and undoes its changes
// afterwards.
TEST(run_program, StartsWithDefaultSignalsAndNoDoorFiles) {
    temp_dir t;
    std::string script = t.file("shell.sh");
    std::string out = t.file("out.txt");
    write_file(script, "#!/bin/sh\ngrep SigIgn /proc/$$/status > " + out + "\nls /proc/$$/fd >> " + out + "\n");
    chmod(script.c_str(), 0755);

    pid_t pid = fork();
    if (pid == 0) {
        platform::install_signal_handlers(nullptr);
        std::uint16_t err;
        int door_file = platform::file_create(t.file("held.dat"), err);
        bool ran = platform::run_program(script);
        // ls writes one name per line into a file, so the newlines on both sides keep descriptor 5
        // from matching 15.
        std::string fd_line = "\n" + std::to_string(door_file) + "\n";
        std::string seen = read_file(out);
        // Status 2 means the script did not run, 3 that the held file's descriptor showed up in
        // it.
        _exit(!ran ? 2 : seen.find(fd_line) != std::string::npos ? 3 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::string seen = read_file(out);
    // None of the door's ignored signals (1..31) stays ignored in the
    // program; what the environment itself ignores above them is not ours.
    std::size_t at = seen.find("SigIgn:\t");
    ASSERT_NE(at, std::string::npos) << seen;
    // The label with its tab is 8 characters, followed by 16 hex digits. Signal n is bit n - 1, so
    // an ignored SIGPIPE (13) would show as 0x1000, and the mask below covers bits 0 to 30.
    unsigned long long ignored = std::stoull(seen.substr(at + 8, 16), nullptr, 16);
    EXPECT_EQ(ignored & 0x7FFFFFFFull, 0u) << seen;
}

TEST(run_program, ANameThatCannotRunIsRefused) {
    temp_dir t;
    write_file(t.file("plain.txt"), "not a program");
    for (std::string name : {t.file("missing"), t.file("plain.txt"), std::string("no-such-program-here"), std::string("Q:\\COMMAND.COM")})
        EXPECT_FALSE(platform::run_program(name)) << name;
    // A bare name without a directory must still start, so the refusals above are not due to the
    // missing path alone.
    EXPECT_TRUE(platform::run_program("true"));
}

TEST(run_program, RunsOnTheSysopTerminal) {
    temp_dir t;
    int master = -1, slave = -1;
    char name[256];
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    setenv("DOOR_CONSOLE", name, 1);
    platform::terminal_attach(false);
    std::string out = t.file("where");
    std::string script = t.file("where.sh");
    // Inside $(...) descriptor 1 is a pipe, but $$ still names the main shell, so the links show
    // the script's own input and output.
    write_file(script, "#!/bin/sh\nin=$(readlink /proc/$$/fd/0)\nput=$(readlink /proc/$$/fd/1)\n"
                       "echo \"$in\" > " + out + "\necho \"$put\" >> " + out + "\n");
    chmod(script.c_str(), 0755);
    EXPECT_TRUE(platform::run_program(script));
    platform::terminal_detach();
    unsetenv("DOOR_CONSOLE");
    close(slave);
    close(master);
    EXPECT_EQ(read_file(out), std::string(name) + "\n" + name + "\n");
}
