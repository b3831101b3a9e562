// The systemd units, without systemd: zandrel@.service's own ExecStart line,
// read from the unit file and expanded with the shipped settings file (its
// system moved to a temporary one), run for each connection by
// systemd-socket-activate as Accept=yes does, and a caller in the stock
// telnet client; every system call of a whole call traced and checked
// against the unit's filter; both units verified and the service's exposure
// rated by systemd-analyze.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/guide_harness.h"
#include "tests/e2e/socket_unit.h"

namespace {

using namespace guide_testing;
using namespace unit_testing;

const std::string source = ZANDREL_SOURCE_DIR;

std::string unit_text(const std::string& name) { return read_file(source + "/systemd/" + name + ".in"); }

// The units' placeholders, filled as CMake fills them for an install into
// `bin` and `etc`.
std::string configured(std::string text, const std::string& bin, const std::string& etc) {
    text = std::regex_replace(text, std::regex("@BINDIR@"), bin);
    return std::regex_replace(text, std::regex("@SYSCONFDIR@"), etc);
}

// A system of four nodes made by pcbgen (the nodes of the shipped settings)
// and the service's command line for it: bin/ holds
// the built programs and the wrapper as the install leaves them beside each
// other, the settings are the shipped file's with its system here.
struct unit_call {
    temp_dir dir;
    std::string bin = dir.file("bin"), system = dir.file("bbs");
    std::string service = unit_text("zandrel@.service");
    settings env;
    std::vector<std::string> command;

    unit_call() {
        namespace fs = std::filesystem;
        fs::create_directories(bin);
        for (const char* p : {"zandrel", "pcbgen", "pcbdump", "zandrel-node"})
            fs::create_symlink(testing_support::built_program(p), bin + "/" + p);
        auto made = program_testing::run_program({bin + "/pcbgen", system, "--nodes", "4"});
        EXPECT_EQ(made.status, 0) << made.out << made.err;
        testing_support::write_file(system + "/DOOR.CFG", "HOST\r\nNEWS\r\nMG\r\n");

        EXPECT_EQ(unit_value(service, "EnvironmentFile"), "@SYSCONFDIR@/default/zandrel");
        env = environment_file(read_file(source + "/systemd/zandrel.default"));
        EXPECT_EQ(env.count("ZANDREL_SYSTEM"), 1u);
        env["ZANDREL_SYSTEM"] = system;
        // The unit's line, word for word: the program where it is installed
        // stands for the one in bin/.
        command = command_words(configured(unit_value(service, "ExecStart"), bin, dir.path), env);
        EXPECT_FALSE(command.empty());
    }

    std::string wrapper_log() const { return read_file(system + "/zandrel-node.log"); }
    // Waits for the wrapper's report of the nth call's end (1-based).
    bool ended(int n) const {
        return wait_until([&] {
            std::string log = wrapper_log();
            int seen = 0;
            for (std::size_t at = log.find("door ended"); at != std::string::npos; at = log.find("door ended", at + 1))
                ++seen;
            return seen >= n;
        });
    }
};

bool have_socket_activation() { return have("systemd-socket-activate telnet tmux"); }

TEST(SocketUnit, TheSocketHandsEachConnectionToItsOwnService) {
    std::string socket = unit_text("zandrel.socket");
    EXPECT_EQ(unit_value(socket, "Accept"), "yes");
    EXPECT_EQ(unit_value(socket, "ListenStream"), "2323");
    std::string service = unit_text("zandrel@.service");
    EXPECT_EQ(unit_value(service, "StandardInput"), "socket");
    EXPECT_EQ(unit_value(service, "StandardOutput"), "socket");
    EXPECT_EQ(unit_value(service, "User"), "zandrel");
    // The service may write to the system's directory, the shipped
    // settings' default, and nowhere else.
    EXPECT_EQ(unit_value(service, "ProtectSystem"), "strict");
    EXPECT_EQ(unit_value(service, "ReadWritePaths"),
              environment_file(read_file(source + "/systemd/zandrel.default"))["ZANDREL_SYSTEM"]);
    EXPECT_EQ(unit_value(service, "SystemCallErrorNumber"), "EPERM");
}

// Callers through the socket: the first gets the banner and node 1 and
// leaves a comment, stored in the base, with the call's end in node 1's
// caller log and the wrapper's log; a second caller at the same time gets
// node 2 and hangs up at the subject prompt, which node 2 logs as a lost
// carrier.
TEST(SocketUnit, CallersOnTheServicesOwnCommandLine) {
    if (!have_socket_activation()) GTEST_SKIP() << "systemd-socket-activate, telnet or tmux missing";
    unit_call u;
    EXPECT_EQ(u.command.back(), "1-4");
    socket_activation listener(u.command, u.env, u.dir.path, u.dir.file("activate.log"));
    const std::string telnet = "telnet 127.0.0.1 " + std::to_string(listener.port);

    tmux_pane caller(telnet, "caller");
    ASSERT_TRUE(caller.wait_for("Welcome to Zandrel Demo BBS")) << caller.screen();
    ASSERT_TRUE(caller.wait_for("Subject:")) << caller.screen();
    EXPECT_TRUE(caller.shows("Node 1:")) << caller.screen();
    tmux_pane next(telnet, "next");
    ASSERT_TRUE(next.wait_for("Subject:")) << next.screen();
    EXPECT_TRUE(next.shows("Node 2:")) << next.screen();
    next.tmux("send-keys -t next C-]");
    ASSERT_TRUE(next.wait_for("telnet>")) << next.screen();
    next.line("quit");
    ASSERT_TRUE(u.ended(1)) << u.wrapper_log();
    EXPECT_NE(read_file(u.system + "/CALLER2").find("Carrier Lost ..."), std::string::npos);

    leave_comment(caller, "Through the socket", "Started by the socket unit.");
    EXPECT_TRUE(caller.wait_for("Connection closed by foreign host.")) << caller.screen();
    ASSERT_TRUE(u.ended(2)) << u.wrapper_log();
    auto dump = program_testing::run_program({u.bin + "/pcbdump", u.system + "/MSG0"});
    EXPECT_NE(dump.out.find("subject \"Through the socket"), std::string::npos) << dump.out;
    EXPECT_NE(dump.out.find("| Started by the socket unit."), std::string::npos) << dump.out;
    std::string log = read_file(u.system + "/CALLER1");
    EXPECT_NE(log.find("Comment Left: Main Board # "), std::string::npos) << log;
    EXPECT_NE(log.find("Off Automatically"), std::string::npos) << log;
    std::string wrapper = u.wrapper_log();
    EXPECT_NE(wrapper.find("node 1: door ended: 0"), std::string::npos) << wrapper;
    EXPECT_NE(wrapper.find("node 2: door ended: 0"), std::string::npos) << wrapper;
    EXPECT_EQ(read_file(u.system + "/$door.err"), "");
}

// Every system call of a whole call (the wrapper, its helpers, pcbgen and
// the door, to the hang-up) is one that the unit's filter lets through.
TEST(SocketUnit, EverySystemCallOfACallPassesTheServicesFilter) {
    if (!have_socket_activation() || !have("strace systemd-analyze"))
        GTEST_SKIP() << "systemd-socket-activate, telnet, tmux, strace or systemd-analyze missing";
    unit_call u;
    std::set<std::string> allowed = allowed_calls(unit_values(u.service, "SystemCallFilter"));
    // The table was read: the calls of any program are there.
    ASSERT_TRUE(allowed.count("read") && allowed.count("execve")) << allowed.size();
    EXPECT_FALSE(allowed.count("reboot"));

    // A sanitizer build's leak checker cannot run under ptrace.
    u.env["ASAN_OPTIONS"] = "detect_leaks=0";
    const std::string trace = u.dir.file("trace");
    std::vector<std::string> traced = {"/usr/bin/strace", "-f", "-qq", "-o", trace};
    traced.insert(traced.end(), u.command.begin(), u.command.end());
    socket_activation listener(traced, u.env, u.dir.path, u.dir.file("activate.log"));
    tmux_pane caller("telnet 127.0.0.1 " + std::to_string(listener.port), "caller");
    ASSERT_TRUE(caller.wait_for("Welcome to Zandrel Demo BBS")) << caller.screen();
    leave_comment(caller, "Traced", "Every call it makes.");
    EXPECT_TRUE(caller.wait_for("Connection closed by foreign host.")) << caller.screen();
    ASSERT_TRUE(u.ended(1)) << u.wrapper_log();
    // strace ends once the last traced process has; systemd-socket-activate
    // reports its child's end.
    ASSERT_TRUE(wait_until([&] { return read_file(u.dir.file("activate.log")).find(" died with code ") != std::string::npos; }))
        << read_file(u.dir.file("activate.log"));

    std::string whole = read_file(trace);
    auto calls = traced_calls(whole);
    EXPECT_TRUE(calls.count("execve") && calls.count("write")) << calls.size();
    for (const auto& [call, line] : calls) EXPECT_TRUE(allowed.count(call)) << call << " is filtered out: " << line;
    // The directives that look at a call's arguments: no memory both
    // writable and executable (MemoryDenyWriteExecute=), sockets of the
    // Unix domain only (RestrictAddressFamilies=AF_UNIX), no set-user-ID or
    // set-group-ID file made (RestrictSUIDSGID=).
    EXPECT_EQ(unit_value(u.service, "MemoryDenyWriteExecute"), "yes");
    EXPECT_EQ(unit_value(u.service, "RestrictAddressFamilies"), "AF_UNIX");
    EXPECT_EQ(unit_value(u.service, "RestrictSUIDSGID"), "yes");
    std::istringstream lines(whole);
    for (std::string l; std::getline(lines, l);) {
        if (l.find("PROT_WRITE") != std::string::npos && l.find("PROT_EXEC") != std::string::npos)
            ADD_FAILURE() << "writable and executable memory: " << l;
        if ((l.find(" socket(") != std::string::npos || l.find(" socketpair(") != std::string::npos) &&
            l.find("(AF_UNIX") == std::string::npos)
            ADD_FAILURE() << "a socket outside the Unix domain: " << l;
        // strace shows a mode in octal: 04755 is set-user-ID, 02755 set-group-ID.
        if (std::regex_search(l, std::regex(" (f?chmod|fchmodat|open|openat|creat)\\(.* 0[2-7][0-7]{3}\\)")))
            ADD_FAILURE() << "a set-user-ID or set-group-ID file: " << l;
    }
}

// Both units as installed into bin and etc pass systemd-analyze verify, and
// the service rates "safe" or "OK" (an exposure of 2.0 or less).
TEST(SocketUnit, BothUnitsVerifyAndTheServiceIsHardened) {
    if (!have("systemd-analyze man")) GTEST_SKIP() << "systemd-analyze or man missing";
    namespace fs = std::filesystem;
    temp_dir dir;
    fs::create_directories(dir.file("bin"));
    fs::create_directories(dir.file("man/man1"));
    fs::create_symlink(testing_support::built_program("zandrel-node"), dir.file("bin/zandrel-node"));
    for (const char* page : {"zandrel.1", "zandrel-node.1"})
        fs::create_symlink(source + "/man/" + page, dir.file(std::string("man/man1/") + page));
    for (const char* unit : {"zandrel.socket", "zandrel@.service"})
        testing_support::write_file(dir.file(unit), configured(unit_text(unit), dir.file("bin"), dir.path));
    // The units' Documentation= pages are looked up with man.
    int status = -1;
    std::string verify = program_testing::command_output(
        "cd " + shell_quote(dir.path) + " && MANPATH=" + shell_quote(dir.file("man")) +
            " systemd-analyze verify zandrel.socket zandrel@.service 2>&1", &status);
    EXPECT_EQ(status, 0) << verify;
    EXPECT_EQ(verify, "");

    std::string rating = program_testing::command_output(
        "systemd-analyze security --no-pager --offline=yes " + shell_quote(dir.file("zandrel@.service")) + " 2>&1");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(rating, m, std::regex("Overall exposure level for zandrel@[^:]*: ([0-9.]+)")))
        << rating;
    EXPECT_LE(std::stod(m[1]), 2.0) << rating;
}

}  // namespace
