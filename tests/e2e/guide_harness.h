// The sysop's guide as a test runs it: a recipe's commands are read from
// doc/sysop-guide.md (the block after "<!-- recipe: NAME -->", the caller's
// after "<!-- caller: NAME -->") and run as written, with /srv/ moved into a
// temporary directory, the listening ports moved to free ones on the
// loopback address, and /usr/local/bin standing for a directory that holds
// the built programs and the wrapper, as `make install` and the guide's copy
// of the wrapper would leave them. Callers and the sysop's terminal are tmux
// panes running the real client programs.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "tests/common/testing.h"
#include "tests/e2e/program_run.h"

namespace guide_testing {

using testing_support::read_file;
using testing_support::temp_dir;

using program_testing::command_output;
using program_testing::shell_quote;

inline bool have(const std::string& programs) {
    for (std::size_t start = 0; start < programs.size();) {
        std::size_t end = programs.find(' ', start);
        if (end == std::string::npos) end = programs.size();
        std::string p = programs.substr(start, end - start);
        start = end + 1;
        if (std::system(("command -v " + p + " >/dev/null 2>&1").c_str()) != 0) return false;
    }
    return true;
}

// Waits until ready() holds, looking every 50 ms, for at most `seconds`.
inline bool wait_until(const std::function<bool()>& ready, double seconds = 20) {
    double until = program_testing::now_seconds() + seconds;
    while (!ready()) {
        if (program_testing::now_seconds() > until) return false;
        poll(nullptr, 0, 50);
    }
    return true;
}

// A TCP port nobody listens on just now.
inline int free_port() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    int port = ntohs(a.sin_port);
    close(s);
    return port;
}

// Whether something listens on the port (the kernel's table, so that no
// connection is made to find out).
inline bool listening(int port) {
    char hex[8];
    std::snprintf(hex, sizeof hex, ":%04X", port);
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::string t = read_file(table);
        std::size_t start = 0;
        while (start < t.size()) {
            std::size_t end = t.find('\n', start);
            if (end == std::string::npos) end = t.size();
            std::vector<std::string> fields;
            std::size_t f = start;
            while (f < end) {
                while (f < end && t[f] == ' ') ++f;
                std::size_t g = t.find(' ', f);
                if (g == std::string::npos || g > end) g = end;
                if (g > f) fields.push_back(t.substr(f, g - f));
                f = g;
            }
            start = end + 1;
            // local address, state: 0A is LISTEN
            if (fields.size() > 3 && fields[1].size() > 5 && fields[1].substr(fields[1].size() - 5) == hex &&
                fields[3] == "0A")
                return true;
        }
    }
    return false;
}

// The code block after a marker line of the guide, one command a line.
inline std::vector<std::string> guide_block(const std::string& marker) {
    std::string guide = read_file(std::string(ZANDREL_SOURCE_DIR) + "/doc/sysop-guide.md");
    std::vector<std::string> lines;
    std::size_t at = guide.find("<!-- " + marker + " -->");
    if (at == std::string::npos) return lines;
    at = guide.find("```sh\n", at);
    if (at == std::string::npos) return lines;
    at += 6;
    std::size_t end = guide.find("```", at);
    for (std::size_t start = at; start < end;) {
        std::size_t nl = guide.find('\n', start);
        lines.push_back(guide.substr(start, nl - start));
        start = nl + 1;
    }
    return lines;
}

// A tmux pane of 80 by 25 (or `rows`) on a private server, running one command.
struct tmux_pane {
    temp_dir socket_dir;
    std::string name;
    explicit tmux_pane(const std::string& command, const std::string& pane_name = "p", int rows = 25)
        : name(pane_name) {
        tmux("new-session -d -x 80 -y " + std::to_string(rows) + " -s " + name + " " +
             shell_quote(command + "; echo \"[ended $?]\"; exec sleep 600"));
    }
    ~tmux_pane() { tmux("kill-server"); }
    std::string tmux(const std::string& args) const {
        return command_output("tmux -S " + socket_dir.file("tmux") + " -f /dev/null " + args + " 2>/dev/null");
    }
    // What the pane shows, with its history.
    std::string screen() const { return tmux("capture-pane -p -J -S -2000 -t " + name); }
    bool shows(const std::string& text) const { return screen().find(text) != std::string::npos; }
    bool wait_for(const std::string& text, double seconds = 20) const {
        return wait_until([&] { return shows(text); }, seconds);
    }
    void type(const std::string& text) const { tmux("send-keys -t " + name + " -l " + shell_quote(text)); }
    void enter() const { tmux("send-keys -t " + name + " Enter"); }
    void line(const std::string& text) const {
        type(text);
        enter();
    }
};

// One recipe of the guide, moved into a temporary directory.
struct recipe {
    temp_dir dir;
    std::string bin;  // stands for /usr/local/bin
    std::map<std::string, std::string> ports;  // the guide's port -> the one used
    std::vector<std::string> host, caller;
    std::vector<pid_t> background;

    explicit recipe(const std::string& name) {
        namespace fs = std::filesystem;
        bin = dir.file("bin");
        // Open to other users, as /srv is: cu opens the caller's pty as uucp.
        fs::permissions(dir.path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
        fs::create_directories(bin);
        fs::create_directories(dir.file("srv"));
        for (const char* p : {"zandrel", "pcbgen", "pcbdump", "zandrel-node"})
            fs::create_symlink(testing_support::built_program(p), bin + "/" + p);
        for (const auto& l : guide_block("recipe: " + name)) host.push_back(moved(l));
        for (const auto& l : guide_block("caller: " + name)) caller.push_back(moved(l));
        if (host.empty()) ADD_FAILURE() << "the guide has no recipe " << name;
    }
    ~recipe() {
        for (pid_t p : background) kill(-p, SIGKILL);
        for (pid_t p : background) waitpid(p, nullptr, 0);
    }

    std::string srv(const std::string& rest) const { return dir.file("srv/" + rest); }
    std::string port(const std::string& guide_port) { return ports.count(guide_port) ? ports[guide_port] : guide_port; }

    // A guide line with its paths and ports moved.
    std::string moved(std::string l) {
        l = std::regex_replace(l, std::regex("/srv/"), dir.file("srv/"));
        l = std::regex_replace(l, std::regex("/usr/local/bin/"), bin + "/");
        // cu locks a line by its name (/var/lock/LCK..NAME), for every user of
        // the machine: the pty pair's names are made this run's own.
        std::string own = dir.path.substr(dir.path.rfind('-') + 1);
        l = std::regex_replace(l, std::regex("\\b(ttyCALLER|ttyDOOR)\\b"), "$1-" + own);
        std::smatch m;
        static const std::regex guide_port("TCP-LISTEN:(23[0-9][0-9]),");
        while (std::regex_search(l, m, guide_port)) {
            std::string p = std::to_string(free_port());
            ports[m[1]] = p;
            l = m.prefix().str() + "TCP-LISTEN:" + p + ",bind=127.0.0.1," + m.suffix().str();
        }
        for (const auto& [from, to] : ports) l = std::regex_replace(l, std::regex("localhost " + from + "\\b"), "127.0.0.1 " + to);
        return l;
    }

    // The environment of the sysop's shell: the installed programs first.
    std::string shell_prefix() const {
        const char* path = std::getenv("PATH");
        return "export PATH=" + shell_quote(bin + ":" + (path ? path : "/usr/bin:/bin")) + "; ";
    }

    // A command in the foreground, its output and status.
    program_testing::run_result run(const std::string& line, double deadline = 30) const {
        return program_testing::run_program({"/bin/sh", "-c", shell_prefix() + "exec 2>&1; " + line}, dir.path, {},
                                            deadline);
    }

    // A command ending in "&": started in a process group of its own, killed
    // when the test ends; the test waits until its listener or its pty pair
    // is there.
    void start(std::string line) {
        line = line.substr(0, line.rfind('&'));
        pid_t pid = fork();
        if (pid == 0) {
            setpgid(0, 0);
            if (chdir(dir.path.c_str()) != 0) _exit(120);
            std::string log = dir.file("background-" + std::to_string(background.size()) + ".log");
            std::string cmd = shell_prefix() + "exec " + line + " >" + shell_quote(log) + " 2>&1";
            execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
            _exit(121);
        }
        background.push_back(pid);
        std::smatch m;
        if (std::regex_search(line, m, std::regex("TCP-LISTEN:([0-9]+),"))) {
            int p = std::stoi(m[1]);
            EXPECT_TRUE(wait_until([&] { return listening(p); })) << "no listener: " << line;
        }
        static const std::regex link_option("link=([^,\\s]+)");
        for (auto it = std::sregex_iterator(line.begin(), line.end(), link_option);
             it != std::sregex_iterator(); ++it) {
            std::string link = (*it)[1];
            EXPECT_TRUE(wait_until([&] { return std::filesystem::exists(link); })) << "no " << link;
        }
    }

    // The host's lines up to (not including) the last `keep` ones.
    void set_up(std::size_t keep = 0) {
        for (std::size_t i = 0; i + keep < host.size(); ++i) {
            const std::string& l = host[i];
            if (!l.empty() && l.back() == '&') {
                start(l);
            } else {
                auto r = run(l);
                EXPECT_EQ(r.status, 0) << l << "\n" << r.out;
            }
        }
    }

    // A caller's line, or the sysop's, in a tmux pane.
    std::unique_ptr<tmux_pane> pane(const std::string& line, const std::string& name = "p", int rows = 25) const {
        return std::make_unique<tmux_pane>("cd " + shell_quote(dir.path) + " && " + shell_prefix() + line, name, rows);
    }
};

// Declared after the recipe and before its callers: when the test ends, the
// callers hang up first, then this waits until every call the wrapper
// started has ended (its log has a "door ended" for each "door starts"), so
// that no door is still at work when the recipe's listeners are stopped and
// its directory removed.
struct calls_end {
    std::string log;  // the wrapper's log, SYSTEM/zandrel-node.log
    std::size_t unlogged = 0;  // calls whose wrapper was killed: no end is logged
    explicit calls_end(std::string wrapper_log) : log(std::move(wrapper_log)) {}
    ~calls_end() {
        auto count = [](const std::string& text, const std::string& what) {
            std::size_t n = 0;
            for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
            return n;
        };
        wait_until([&] {
            std::string l = read_file(log);
            return count(l, "door starts") == count(l, "door ended") + unlogged;
        }, 30);
    }
    calls_end(const calls_end&) = delete;
    calls_end& operator=(const calls_end&) = delete;
};

// A caller at the door's comment prompts, on a pane whose client shows what
// the door sends: the subject, the editor question, one line of text, save.
inline void leave_comment(const tmux_pane& p, const std::string& subject, const std::string& text) {
    ASSERT_TRUE(p.wait_for("Subject:")) << p.screen();
    p.line(subject);
    ASSERT_TRUE(p.wait_for("Visual Editor")) << p.screen();
    p.enter();
    ASSERT_TRUE(p.wait_for("Enter your text")) << p.screen();
    p.line(text);
    ASSERT_TRUE(p.wait_for(" 2:")) << p.screen();
    p.enter();
    ASSERT_TRUE(p.wait_for("Message Entry Command?")) << p.screen();
    p.line("S");
    ASSERT_TRUE(p.wait_for("Comment Left:")) << p.screen();
}

}  // namespace guide_testing
