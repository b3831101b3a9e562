// The DOS shell (the command interpreter runs and the door comes back to its
// home directory), the lock-out and the disconnect.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "platform/dos/dos.h"
#include "platform/sstr.h"
#include "supervise/shell.h"
#include "tests/io/call_fixture.h"

using call_fixture::caller;
using call_fixture::door_call;

namespace {

std::string script(const door_call& door, const std::string& name, const std::string& body) {
    std::string path = door.dir.file(name);
    testing_support::write_file(path, "#!/bin/sh\n" + body + "\n");
    chmod(path.c_str(), 0755);
    return path;
}

struct shell_door : door_call {
    testing_support::temp_dir elsewhere;
    std::string saved_shell;
    bool had_shell = false;
    std::string saved_cwd = platform::current_directory();
    shell_door() {
        call.home_directory = dir.path;
        std::uint16_t err = 0;
        platform::change_directory(dir.path, err);
        const char* s = std::getenv("SHELL");
        had_shell = s != nullptr;
        if (s) saved_shell = s;
    }
    ~shell_door() {
        std::uint16_t err = 0;
        platform::change_directory(saved_cwd, err);
        if (had_shell)
            setenv("SHELL", saved_shell.c_str(), 1);
        else
            unsetenv("SHELL");
    }
};

// Whichever interpreter runs, and whether it runs at all, the door is back
// in its home directory and has logged both ends of the visit.
TEST(DosShell, TheInterpreterRunsAndTheDoorComesBackHome) {
    struct {
        const char* what;
        bool comspec_runs;   // COMSPEC names the script
        bool shell_fallback; // COMSPEC names nothing; SHELL names the script
    } cases[] = {
        {"COMSPEC", true, false},
        {"SHELL when COMSPEC names nothing here", false, true},
        {"an interpreter that cannot be started", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        shell_door door;
        std::string marker = door.elsewhere.file("ran");
        std::string body = "cd " + door.elsewhere.path + " && echo ran > " + marker;
        if (c.comspec_runs) {
            call.command_interpreter = script(door, "COMMAND.SH", body);
        } else if (c.shell_fallback) {
            call.command_interpreter = door.dir.file("NOSUCH.COM");
            setenv("SHELL", script(door, "login.sh", body).c_str(), 1);
        } else {
            // Found, but not a program: the start fails and the door goes on.
            std::string not_a_program = door.dir.file("TEXT.COM");
            testing_support::write_file(not_a_program, "not a program");
            call.command_interpreter = not_a_program;
        }
        dos_shell();
        EXPECT_EQ(testing_support::file_exists(marker), c.comspec_runs || c.shell_fallback);
        EXPECT_EQ(platform::current_directory(), door.dir.path);
        std::string log = door.caller_log();
        EXPECT_NE(log.find("Sysop exited to DOS at"), std::string::npos) << log;
        EXPECT_NE(log.find("Sysop back from DOS at"), std::string::npos) << log;
        EXPECT_FALSE(call.logoff_pending);
    }
}

TEST(LockOut, ARemoteCallerLosesHisSecurityALocalOneNothing) {
    {
        door_call door(caller::remote);
        users.rec.security_level = 20;
        lock_out();
        EXPECT_EQ(users.rec.security_level, 0);
        EXPECT_TRUE(call.logoff_pending);
        EXPECT_NE(door.caller_log().find("Automatic Lock-Out completed!"), std::string::npos);
    }
    {
        door_call door(caller::local);
        users.rec.security_level = 110;
        lock_out();
        EXPECT_EQ(users.rec.security_level, 110);
        EXPECT_FALSE(call.logoff_pending);
        EXPECT_EQ(door.caller_log().find("Lock-Out"), std::string::npos);
    }
}

// A door started in a directory whose path is longer than 50 characters
// (DOS kept paths in fewer): the home directory is kept whole, so the way
// back from the shell finds it again.
TEST(DosShell, AHomeDirectoryLongerThan50CharactersIsFoundAgain) {
    shell_door door;
    std::string home = door.dir.file(std::string(60, 'h'));
    ASSERT_EQ(mkdir(home.c_str(), 0755), 0);
    std::uint16_t err = 0;
    ASSERT_TRUE(platform::change_directory(home, err));
    call.home_directory = platform::current_directory();
    call.command_interpreter = script(door, "COMMAND.SH", "exit 0");
    EXPECT_EQ(testing_support::exit_code_of([] { dos_shell(); }), -1);
    EXPECT_EQ(platform::current_directory(), home);
}

}  // namespace
