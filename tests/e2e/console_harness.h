// The real door and the real terminal for whole-binary tests of the sysop
// console: tmux panes on private servers, a generated system for one call,
// and the door as a child process with its caller on a socketpair.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "tests/common/testing.h"
#include "tests/e2e/program_run.h"

namespace console_harness {

using namespace testing_support;

using clock_type = std::chrono::steady_clock;

// The caller's end of the line is read while the test waits: the line only
// takes more output once the caller has read what it already holds.
inline std::function<void()> drain_caller;

// Waits until ready() holds, looking every 20 ms, for at most `seconds`.
inline bool wait_until(const std::function<bool()>& ready, double seconds = 8) {
    auto deadline = clock_type::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
    for (;;) {
        if (drain_caller) drain_caller();
        if (ready()) return true;
        if (clock_type::now() > deadline) return false;
        poll(nullptr, 0, 20);
    }
}

using program_testing::shell_quote;
using program_testing::command_output;

// A tmux pane of 80 by 25 on a private server. The pane's own program only
// sleeps, so every key sent to the pane reaches the door that uses its tty.
struct tmux_pane {
    temp_dir socket_dir;  // the server's socket lives and goes with it
    std::string tty;

    // The pane runs `command`; by default it only sleeps.
    explicit tmux_pane(const std::string& command = "exec sleep 600") {
        tmux("new-session -d -x 80 -y 25 -s door " + shell_quote(command));
        tty = tmux("display-message -p -t door '#{pane_tty}'");
        while (!tty.empty() && (tty.back() == '\n' || tty.back() == '\r')) tty.pop_back();
    }
    ~tmux_pane() { tmux("kill-server"); }

    std::string tmux(const std::string& args) const {
        return command_output("tmux -S " + socket_dir.file("tmux") + " -f /dev/null " + args + " 2>/dev/null");
    }
    // The pane's rows, trailing blanks removed; with attributes as escapes.
    std::vector<std::string> rows(bool attributes = false) const {
        std::string text = tmux(std::string("capture-pane -p ") + (attributes ? "-e " : "") + "-t door");
        std::vector<std::string> out;
        std::size_t start = 0;
        while (start <= text.size() && out.size() < 25) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(start, end - start);
            while (!line.empty() && line.back() == ' ') line.pop_back();
            out.push_back(line);
            start = end + 1;
        }
        out.resize(25);
        return out;
    }
    std::string row(int r) const { return rows()[static_cast<std::size_t>(r - 1)]; }
    std::string screen() const {
        std::string all;
        for (const auto& r : rows()) all += r + "\n";
        return all;
    }
    bool shows(const std::string& text) const { return screen().find(text) != std::string::npos; }
    bool cursor_visible() const { return tmux("display-message -p -t door '#{cursor_flag}'").rfind("1", 0) == 0; }
    // Key names as tmux knows them (F10, PPage, M-x, Escape ...).
    void keys(const std::string& names) const { tmux("send-keys -t door " + names); }
    // Text typed literally, all in one write.
    void type(const std::string& text) const { tmux("send-keys -t door -l " + shell_quote(text)); }
    // Raw bytes, in one write.
    void bytes(const std::string& raw) const {
        std::string hex;
        char b[8];
        for (unsigned char c : raw) {
            std::snprintf(b, sizeof b, " %02x", c);
            hex += b;
        }
        tmux("send-keys -t door -H" + hex);
    }
};

// A generated system for one call: pcbgen's directory with the door's
// configuration file asking for the comment, so the door waits at the
// subject prompt once it is up.
struct host_system {
    temp_dir dir;
    int caller_number = 0;
    explicit host_system(const std::string& options = "") {
        std::string cmd = built_program("pcbgen") + " " + dir.path + " " + options + " >/dev/null";
        if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "pcbgen failed";
        write_file(dir.file("DOOR.CFG"), "BIOS\r\nNEWS\r\nM\r\n");
        // PCBOARD.SYS loses the caller after a logoff; remember the record.
        caller_number = exchange_word(23);
    }
    std::string file(const std::string& name) const { return dir.file(name); }
    std::string exchange() const { return read_file(file("PCBOARD.SYS")); }
    void set_exchange_byte(std::size_t at, char value) const {
        std::string x = exchange();
        x[at] = value;
        write_file(file("PCBOARD.SYS"), x);
    }
    void set_exchange_word(std::size_t at, int value) const {
        std::string x = exchange();
        x[at] = static_cast<char>(value & 0xFF);
        x[at + 1] = static_cast<char>((value >> 8) & 0xFF);
        write_file(file("PCBOARD.SYS"), x);
    }
    int exchange_word(std::size_t at) const {
        std::string x = exchange();
        return static_cast<std::int16_t>(static_cast<unsigned char>(x[at]) | static_cast<unsigned char>(x[at + 1]) << 8);
    }
    // The caller's USERS record: the exchange record names it.
    std::string caller_record() const {
        int number = caller_number;
        std::string users = read_file(file("USERS"));
        return users.substr(static_cast<std::size_t>(number - 1) * 400, 400);
    }
    void set_caller_security(int level) const {
        int number = caller_number;
        std::string users = read_file(file("USERS"));
        users[static_cast<std::size_t>(number - 1) * 400 + 107] = static_cast<char>(level);
        write_file(file("USERS"), users);
    }
    std::string caller_log() const { return read_file(file("CALLER")); }
};

// The door as a child process on the pane's tty; in a remote call the
// caller's end of a socketpair is COM1.
struct door_call {
    pid_t pid = -1;
    int caller = -1;
    std::string from_door;
    int status = -1;

    // With `clock_start`, the door runs under faketime from that moment on.
    door_call(const host_system& sys, const tmux_pane& pane, bool remote,
              const std::vector<std::pair<std::string, std::string>>& env = {},
              const std::string& clock_start = "")
        : door_call(sys, pane.tty, remote, env, clock_start) {}
    // `console` is the DOOR_CONSOLE setting: a tty, "none", "attach:PATH".
    door_call(const host_system& sys, const std::string& console, bool remote,
              const std::vector<std::pair<std::string, std::string>>& env = {},
              const std::string& clock_start = "") {
        int sv[2] = {-1, -1};
        if (remote && socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return;
        std::string program = built_program("zandrel");
        std::string dir = sys.dir.path;
        pid = fork();
        if (pid == 0) {
            if (chdir(dir.c_str()) != 0) _exit(120);
            int null = open("/dev/null", O_RDWR);
            int err = open((dir + "/door.stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(null, 0);
            dup2(null, 1);
            dup2(err, 2);
            if (remote) {
                dup2(sv[1], 3);
                setenv("DOOR_COM1", "fd:3", 1);
            }
            // The door gets what a host hands over and nothing of the test's.
            for (int fd = remote ? 4 : 3; fd < 1024; ++fd) close(fd);
            setenv("DOOR_CONSOLE", console.c_str(), 1);
            for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
            std::vector<std::string> args{program, "DOOR.CFG", dir};
            // The clock starts at clock_start and runs on from there.
            if (!clock_start.empty()) preload_faketime("@" + clock_start);
            if (!remote) args.push_back("LOCAL");
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(121);
        }
        if (remote) {
            close(sv[1]);
            caller = sv[0];
            fcntl(caller, F_SETFL, O_NONBLOCK);
            drain_caller = [this] { received(); };
        }
    }
    ~door_call() {
        if (caller >= 0) drain_caller = nullptr;
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (caller >= 0) close(caller);
    }

    // What the caller has received so far.
    const std::string& received() {
        char buf[4096];
        ssize_t n;
        while (caller >= 0 && (n = read(caller, buf, sizeof buf)) > 0) from_door.append(buf, static_cast<std::size_t>(n));
        return from_door;
    }
    bool caller_saw(const std::string& text) { return received().find(text) != std::string::npos; }
    void caller_types(const std::string& keys) const { (void)!write(caller, keys.data(), keys.size()); }

    bool running() {
        if (pid <= 0) return false;
        int st = 0;
        if (waitpid(pid, &st, WNOHANG) == pid) {
            status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            pid = -1;
            return false;
        }
        return true;
    }
    // The exit code once the door has ended (-1 when it is still running
    // after the deadline).
    int exit_code(double seconds = 10) {
        wait_until([&] { return !running(); }, seconds);
        received();
        return status;
    }
    std::string cwd() const {
        char buf[4096];
        ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/cwd").c_str(), buf, sizeof buf - 1);
        return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : "";
    }
};

// The status bar is up and the door waits at the comment's subject prompt.
inline bool at_subject_prompt(const tmux_pane& pane) {
    return wait_until([&] { return pane.row(24).find("ZandrelMesg") != std::string::npos && pane.shows("Subject:"); });
}

}  // namespace console_harness
