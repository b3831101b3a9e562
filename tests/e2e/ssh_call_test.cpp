// The sysop's guide's SSH recipe, as written: a private OpenSSH server (its
// own host key and configuration in the test's directory, on a loopback
// port) whose Match block runs zandrel-node on the session's pty, and the
// stock ssh client in tmux panes: the banner, a comment stored, the pty's
// window size in the visual editor (and a resize), a killed client logged as
// a lost carrier, two callers on two nodes, and a client without a pty told
// to ask for one.
//
// Needs root: sshd runs the login as the test's user only when it runs as
// root (as the system's sshd does).
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/guide_harness.h"

namespace {

using namespace guide_testing;
using testing_support::write_file;

// A block of the guide after a marker line, whatever its fence's language.
std::vector<std::string> guide_config_block(const std::string& marker) {
    std::string guide = read_file(std::string(ZANDREL_SOURCE_DIR) + "/doc/sysop-guide.md");
    std::vector<std::string> lines;
    std::size_t at = guide.find("<!-- " + marker + " -->");
    if (at == std::string::npos) return lines;
    at = guide.find("```", at);
    at = guide.find('\n', at) + 1;
    std::size_t end = guide.find("```", at);
    for (std::size_t start = at; start < end;) {
        std::size_t nl = guide.find('\n', start);
        lines.push_back(guide.substr(start, nl - start));
        start = nl + 1;
    }
    return lines;
}

// sshd with the guide's Match block for the test's own user, and the keys a
// caller logs in with. Stopped when the test ends, however it ends.
struct private_sshd {
    recipe& r;
    std::string dir, user;
    int port = 0;
    pid_t pid = -1;
    explicit private_sshd(recipe& rec) : r(rec) {
        dir = r.dir.file("ssh");
        std::filesystem::create_directories(dir);
        passwd* pw = getpwuid(getuid());
        user = pw ? pw->pw_name : "root";
        // Debian's sshd refuses to start without its privilege separation
        // directory, which the system's service makes at its start.
        mkdir("/run/sshd", 0755);
        for (const char* key : {"host_key", "caller_key"})
            EXPECT_EQ(std::system(("ssh-keygen -q -t ed25519 -N '' -f " + shell_quote(dir + "/" + key)).c_str()), 0);
        write_file(dir + "/authorized_keys", read_file(dir + "/caller_key.pub"));
        port = free_port();
        std::string config = "Port " + std::to_string(port) + "\nListenAddress 127.0.0.1\n" +
                             "HostKey " + dir + "/host_key\nPidFile " + dir + "/sshd.pid\n" +
                             "AuthorizedKeysFile " + dir + "/authorized_keys\nStrictModes no\n" +
                             "PasswordAuthentication no\nKbdInteractiveAuthentication no\nUsePAM no\n" +
                             "PermitRootLogin prohibit-password\nAllowUsers " + user + "\n";
        for (std::string l : guide_config_block("sshd_config: ssh")) {
            l = std::regex_replace(l, std::regex("^Match User bbs$"), "Match User " + user);
            config += r.moved(l) + "\n";
        }
        write_file(dir + "/sshd_config", config);
        pid = fork();
        if (pid == 0) {
            setpgid(0, 0);
            int log = open((dir + "/sshd.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            dup2(log, 1);
            dup2(log, 2);
            execl("/usr/sbin/sshd", "/usr/sbin/sshd", "-D", "-e", "-f", (dir + "/sshd_config").c_str(), static_cast<char*>(nullptr));
            _exit(121);
        }
        EXPECT_TRUE(wait_until([&] { return listening(port); })) << read_file(dir + "/sshd.log");
    }
    ~private_sshd() {
        if (pid > 0) {
            kill(-pid, SIGTERM);
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    // The guide's caller command, pointed at this server with the caller's key.
    std::string client(const std::string& extra = "-tt") const {
        std::string line = guide_block("caller: ssh").at(0);
        line = std::regex_replace(line, std::regex("^ssh -t bbs@localhost$"),
                                  "ssh " + extra + " -p " + std::to_string(port) + " -i " + dir + "/caller_key" +
                                      " -o StrictHostKeyChecking=no -o UserKnownHostsFile=" + dir + "/known_hosts" +
                                      " -o BatchMode=yes -o LogLevel=ERROR " + user + "@127.0.0.1");
        return line;
    }
};

bool can_run_sshd() { return getuid() == 0 && access("/usr/sbin/sshd", X_OK) == 0 && have("ssh ssh-keygen tmux"); }

// The row (from 1) of the pane's screen that holds text, 0 for none.
int row_of(const tmux_pane& p, const std::string& text) {
    std::string screen = p.tmux("capture-pane -p -t " + p.name);
    int row = 1;
    for (std::size_t start = 0; start < screen.size(); ++row) {
        std::size_t end = screen.find('\n', start);
        if (end == std::string::npos) end = screen.size();
        if (screen.substr(start, end - start).find(text) != std::string::npos) return row;
        start = end + 1;
    }
    return 0;
}

// The rows of the pty the door on a node's directory has as its line.
int door_pty_rows(const std::string& node_dir) {
    DIR* d = opendir("/proc");
    int rows = -1;
    while (dirent* e = d ? readdir(d) : nullptr) {
        if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
        std::string proc = std::string("/proc/") + e->d_name;
        std::string cmd = read_file(proc + "/cmdline");
        if (cmd.find("zandrel-node") != std::string::npos || cmd.find(node_dir + '\0') == std::string::npos) continue;
        int fd = open((proc + "/fd/0").c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        winsize ws{};
        if (fd >= 0 && ioctl(fd, TIOCGWINSZ, &ws) == 0) rows = ws.ws_row;
        if (fd >= 0) close(fd);
    }
    if (d) closedir(d);
    return rows;
}

TEST(SshCall, ACallerLeavesACommentInAWindowOfFortyRows) {
    if (!can_run_sshd()) GTEST_SKIP() << "needs root, sshd, ssh and tmux";
    recipe r("ssh");
    r.set_up();
    private_sshd sshd(r);
    calls_end ends(r.srv("bbs/zandrel-node.log"));
    const std::string system = r.srv("bbs");
    auto caller = r.pane(sshd.client(), "ssh", 40);
    ASSERT_TRUE(caller->wait_for("Welcome to Zandrel Demo BBS")) << caller->screen() << read_file(sshd.dir + "/sshd.log");
    ASSERT_TRUE(caller->wait_for("Subject:")) << caller->screen();
    caller->line("Over SSH");
    ASSERT_TRUE(caller->wait_for("Use Visual Editor")) << caller->screen();
    caller->line("Y");
    // The door's CP437 box drawing comes as UTF-8.
    ASSERT_TRUE(caller->wait_for("\u250C\u2500Visual Editor\u2500\u2510")) << caller->screen();
    // The time line is the window's last row: the pty's 40, not the USERS
    // record's page length.
    ASSERT_TRUE(wait_until([&] { return row_of(*caller, " left)") > 0; })) << caller->screen();
    EXPECT_EQ(row_of(*caller, " left)"), 40) << caller->screen();
    // A smaller window: the editor is drawn in 30 rows at once (the pty's
    // SIGWINCH), with no key; a larger one again, and Ctrl-L: 40.
    caller->tmux("resize-window -t ssh -y 30");
    // ssh passes the new size on by itself.
    ASSERT_TRUE(wait_until([&] { return door_pty_rows(system + "/NODE1") == 30; })) << door_pty_rows(system + "/NODE1");
    EXPECT_TRUE(wait_until([&] { return row_of(*caller, " left)") == 30; })) << caller->screen();
    caller->line("Typed through sshd.");
    EXPECT_TRUE(caller->wait_for("Typed through sshd.")) << caller->screen();
    caller->tmux("resize-window -t ssh -y 40");
    ASSERT_TRUE(wait_until([&] { return door_pty_rows(system + "/NODE1") == 40; }));
    caller->tmux("send-keys -t ssh C-l");
    EXPECT_TRUE(wait_until([&] { return row_of(*caller, " left)") == 40; })) << caller->screen();
    caller->tmux("send-keys -t ssh Escape");
    ASSERT_TRUE(caller->wait_for("Message Entry Command?")) << caller->screen();
    caller->line("S");
    ASSERT_TRUE(caller->wait_for("Comment Left:")) << caller->screen();
    EXPECT_TRUE(caller->wait_for("[ended ")) << caller->screen();

    auto dump = r.run("pcbdump " + system + "/MSG0");
    EXPECT_NE(dump.out.find("subject \"Over SSH"), std::string::npos) << dump.out;
    EXPECT_NE(dump.out.find("| Typed through sshd."), std::string::npos) << dump.out;
    std::string log;
    EXPECT_TRUE(wait_until([&] { return (log = read_file(system + "/zandrel-node.log")).find("door ended") != std::string::npos; }));
    EXPECT_NE(log.find("node 1: door ended: 0"), std::string::npos) << log;
    EXPECT_NE(log.find("DOOR_COM1=stdio,utf8"), std::string::npos) << log;
    EXPECT_NE(read_file(system + "/CALLER1").find("Off Automatically"), std::string::npos);
}

// Two callers at once on two nodes; one client killed: the door logs its
// caller's lost carrier, and the node is the next caller's.
TEST(SshCall, TwoCallersOnTwoNodesAndAKilledClientIsALostCarrier) {
    if (!can_run_sshd()) GTEST_SKIP() << "needs root, sshd, ssh and tmux";
    recipe r("ssh");
    r.set_up();
    private_sshd sshd(r);
    calls_end ends(r.srv("bbs/zandrel-node.log"));
    const std::string system = r.srv("bbs");
    auto one = r.pane(sshd.client(), "one");
    ASSERT_TRUE(one->wait_for("Subject:")) << one->screen() << read_file(sshd.dir + "/sshd.log");
    auto two = r.pane(sshd.client(), "two");
    ASSERT_TRUE(two->wait_for("Subject:")) << two->screen();
    EXPECT_TRUE(one->shows("Node 1:")) << one->screen();
    EXPECT_TRUE(two->shows("Node 2:")) << two->screen();

    // The first caller's client is killed (the pane's ssh process).
    std::string pid = one->tmux("list-panes -t one -F '#{pane_pid}'");
    ASSERT_FALSE(pid.empty());
    std::string client = command_output("pgrep -P " + pid.substr(0, pid.find('\n')) + " -x ssh");
    ASSERT_FALSE(client.empty());
    kill(std::stoi(client), SIGKILL);
    std::string log;
    EXPECT_TRUE(wait_until([&] { return (log = read_file(system + "/zandrel-node.log")).find("node 1: door ended") != std::string::npos; }, 10))
        << log;
    EXPECT_NE(read_file(system + "/CALLER1").find("Carrier Lost"), std::string::npos) << read_file(system + "/CALLER1");
    EXPECT_TRUE(two->shows("Subject:")) << "the other call goes on";

    auto three = r.pane(sshd.client(), "three");
    ASSERT_TRUE(three->wait_for("Subject:")) << three->screen();
    EXPECT_TRUE(three->shows("Node 1:")) << three->screen();
}

// A client that asks for no pty is told to, and no node is taken.
TEST(SshCall, AClientWithoutAPtyIsToldToAskForOne) {
    if (!can_run_sshd()) GTEST_SKIP() << "needs root, sshd, ssh and tmux";
    recipe r("ssh");
    r.set_up();
    private_sshd sshd(r);
    calls_end ends(r.srv("bbs/zandrel-node.log"));
    const std::string system = r.srv("bbs");
    auto run = program_testing::run_program({"/bin/sh", "-c", sshd.client("-T") + " < /dev/null"}, r.dir.path, {}, 20);
    EXPECT_EQ(run.out, "This system needs a terminal: connect with ssh -t\r\n");
    std::string log = read_file(system + "/zandrel-node.log");
    EXPECT_NE(log.find("node -: an SSH session without a terminal (127.0.0.1 "), std::string::npos) << log;
    EXPECT_EQ(log.find("door starts"), std::string::npos) << log;
    EXPECT_FALSE(testing_support::file_exists(system + "/CALLER1"));
}

}  // namespace
