// Whole calls of the door binary whose caller is gone before the door has
// started, on a socket and on a pty (lines without modem signals, where a
// hang-up shows only as an end of file or a hang-up the line is polled for),
// and on a pair of pipes: the carrier check at start-up sees it, the caller
// is logged and blanked in PCBOARD.SYS as a lost carrier is.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "tests/e2e/call_harness.h"

namespace {

using namespace call_testing;
using testing_support::read_file;

constexpr const char* five_past_brisk = "@2026-12-22 12:05:00 x10";

void expect_logged_and_blanked(const remote_system& sys, const std::string& exchange) {
    std::string log = sys.caller_log();
    EXPECT_NE(log.find(log_line("      Carrier Lost ...")), std::string::npos) << log;
    EXPECT_NE(log.find(" JOHN DOE Off Abnormally"), std::string::npos) << log;
    std::string after = sys.exchange();
    ASSERT_EQ(after.size(), exchange.size());
    EXPECT_EQ(after.substr(9, 119), std::string(119, ' '));
    EXPECT_EQ(after.substr(128), exchange.substr(128));
}

// The door on DOOR_COM1=stdio, standard input and output each a pipe whose
// other end is closed before the door starts; its exit code.
int door_on_closed_pipes(const remote_system& sys) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return -1;
    std::string program = testing_support::built_program("zandrel");
    std::string log = sys.file("door.out");
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(sys.root.c_str()) != 0) _exit(120);
        int err = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err, 2);
        for (int fd = 3; fd < 64; ++fd) close(fd);
        setenv("DOOR_CONSOLE", "none", 1);
        setenv("DOOR_COM1", "stdio", 1);
        testing_support::preload_faketime(five_past_brisk);
        execl(program.c_str(), program.c_str(), "DOOR.CFG", sys.root.c_str(), static_cast<char*>(nullptr));
        _exit(121);
    }
    for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
    int status = testing_support::wait_status(pid);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(hang_up_call, a_caller_gone_at_start_up_is_logged_and_blanked_as_a_lost_carrier) {
    const struct {
        caller_line over;
        const char* driver;
        const char* what;
    } cases[] = {
        {caller_line::socket, "BIOS", "socket, BIOS driver"},
        {caller_line::socket, "INTERNAL", "socket, UART driver"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        remote_system sys("--logon 12:00");
        sys.door_config(c.driver, "NEWS", "");
        const std::string exchange = sys.exchange();
        remote_call call(sys, five_past_brisk, {}, "", "-", c.over);
        ASSERT_GT(call.pid, 0);
        call.hangs_up();
        EXPECT_EQ(call.exit_code(), 0) << read_file(sys.file("door.out"));
        expect_logged_and_blanked(sys, exchange);
    }
    for (const char* driver : {"BIOS", "INTERNAL"}) {
        SCOPED_TRACE(std::string("pipes, ") + driver);
        remote_system sys("--logon 12:00");
        sys.door_config(driver, "NEWS", "");
        const std::string exchange = sys.exchange();
        EXPECT_EQ(door_on_closed_pipes(sys), 0) << read_file(sys.file("door.out"));
        expect_logged_and_blanked(sys, exchange);
    }
}

// A pty whose caller hangs up at a prompt.
TEST(hang_up_call, a_pty_caller_gone_at_a_prompt_is_logged_and_blanked) {
    remote_system sys("--logon 12:00");
    sys.door_config("BIOS", "LONGNEWS", "");
    const std::string exchange = sys.exchange();
    remote_call call(sys, five_past_brisk, {}, "", "-", caller_line::pty);
    ASSERT_TRUE(call.wait_for("More:")) << call.received;
    call.hangs_up();
    EXPECT_EQ(call.exit_code(), 0) << read_file(sys.file("door.out"));
    expect_logged_and_blanked(sys, exchange);
}

}  // namespace
