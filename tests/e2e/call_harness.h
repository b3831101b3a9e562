// Whole remote calls of the door binary: a system made by pcbgen in a
// temporary directory, the caller on the far end of a socketpair handed to
// the door as descriptor 3, the door's clock optionally shifted and sped up
// with faketime so that minutes of call time pass in about a second.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/common/testing.h"

namespace call_testing {

// A PCBoard system written by pcbgen, with the door configuration file
// DOOR.CFG beside it.
struct remote_system {
    testing_support::temp_dir dir;
    std::string root;  // where the system's files are (dir, or dir/PCB on a DOS drive)

    // `under`: the system goes into that sub-directory of the temporary one.
    explicit remote_system(const std::string& pcbgen_args = "", const std::string& under = "") {
        std::string top = under.empty() ? dir.path : dir.path + "/" + under;
        if (!under.empty() && mkdir(top.c_str(), 0755) != 0) ADD_FAILURE() << "mkdir " << top;
        std::string cmd = testing_support::built_program("pcbgen") + " '" + top + "' " + pcbgen_args + " >/dev/null";
        if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "pcbgen failed: " << cmd;
        root = pcbgen_args.find("--dos-drive") != std::string::npos ? top + "/PCB" : top;
    }
    std::string file(const std::string& name) const { return root + "/" + name; }

    void door_config(const std::string& driver, const std::string& display, const std::string& options) {
        testing_support::write_file(file("DOOR.CFG"), driver + "\r\n" + display + "\r\n" + options + "\r\n");
    }

    // Replaces PCBOARD.DAT line n (1-based).
    void host_line(int n, const std::string& text) {
        std::string dat = testing_support::read_file(file("PCBOARD.DAT"));
        std::size_t start = 0;
        for (int i = 1; i < n; ++i) start = dat.find("\r\n", start) + 2;
        std::size_t end = dat.find("\r\n", start);
        dat.replace(start, end - start, text);
        testing_support::write_file(file("PCBOARD.DAT"), dat);
    }

    // Overwrites bytes of PCBOARD.SYS at `offset`.
    void exchange_bytes(std::size_t offset, const std::string& bytes) {
        std::string sys = testing_support::read_file(file("PCBOARD.SYS"));
        sys.replace(offset, bytes.size(), bytes);
        testing_support::write_file(file("PCBOARD.SYS"), sys);
    }

    // The caller's page length (JOHN DOE, USERS record 2); 0 never pauses
    // at "More:".
    void caller_page_length(std::uint8_t lines) {
        std::string users = testing_support::read_file(file("USERS"));
        users[400 + 110] = static_cast<char>(lines);
        testing_support::write_file(file("USERS"), users);
    }

    std::string caller_log() const { return testing_support::read_file(file("CALLER")); }
    std::string exchange() const { return testing_support::read_file(file("PCBOARD.SYS")); }
    // The 400-byte USERS record `n` (1-based) straight from the file.
    std::string user_record(int n) const {
        std::string users = testing_support::read_file(file("USERS"));
        std::size_t at = static_cast<std::size_t>(n - 1) * 400;
        return at + 400 <= users.size() ? users.substr(at, 400) : std::string();
    }
};

inline std::uint16_t le16_at(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      static_cast<unsigned char>(bytes[at + 1]) << 8);
}

// A caller-log line as the file holds it: 62 characters and CR LF.
inline std::string log_line(std::string text) {
    text.resize(62, ' ');
    return text + "\r\n";
}

inline double wall_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// What the caller's end of the line is: a socketpair, the master side of a
// pty whose slave the door gets, or a TCP connection over the loopback
// address (the door gets the accepted end).
enum class caller_line { socket, pty, tcp };

// Both ends of a TCP connection over 127.0.0.1; false when there is none.
inline bool loopback_connection(int sv[2]) {
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bool ok = bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(listener, 1) == 0 &&
              getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) == 0;
    sv[0] = ok ? socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0) : -1;
    ok = ok && sv[0] >= 0 && connect(sv[0], reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    sv[1] = ok ? accept4(listener, nullptr, nullptr, SOCK_CLOEXEC) : -1;
    close(listener);
    if (sv[1] < 0 && sv[0] >= 0) close(sv[0]);
    return sv[1] >= 0;
}

// One run of the door for a remote caller on COM1 (the port pcbgen names).
struct remote_call {
    pid_t pid = -1;
    int peer = -1;
    std::string received;  // every byte the caller has been sent so far
    bool line_closed = false;

    // `faketime` is a libfaketime time setting ("" runs on the real
    // clock); `env` adds variables for the door.
    remote_call(const remote_system& sys, const std::string& faketime = "",
                const std::vector<std::pair<std::string, std::string>>& env = {},
                const std::string& system_dir = "", const std::string& run_mode = "-",
                caller_line over = caller_line::socket) {
        signal(SIGPIPE, SIG_IGN);
        int sv[2];
        if (over == caller_line::pty) {
            // sv[0] the caller's master side, sv[1] the door's slave side.
            if (openpty(&sv[0], &sv[1], nullptr, nullptr, nullptr) != 0) return;
            termios t{};
            tcgetattr(sv[1], &t);
            cfmakeraw(&t);
            tcsetattr(sv[1], TCSANOW, &t);
        } else if (over == caller_line::tcp) {
            if (!loopback_connection(sv)) return;
        } else if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) {
            return;
        }
        std::string program = testing_support::built_program("zandrel");
        std::string dir = system_dir.empty() ? sys.root : system_dir;
        std::string out = sys.file("door.out");
        pid = fork();
        if (pid == 0) {
            if (chdir(sys.root.c_str()) != 0) _exit(120);
            int null = open("/dev/null", O_RDWR);
            int log = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(null, 0);
            dup2(log, 1);
            dup2(log, 2);
            dup2(sv[1], 3);  // dup2 leaves the new descriptor open across exec
            for (int fd = 4; fd < 64; ++fd) close(fd);
            setenv("DOOR_CONSOLE", "none", 1);
            setenv("DOOR_COM1", "fd:3", 1);
            for (const char* v : {"COMBASE", "COMIRQ", "NO16550", "QNLDEBUG", "CAPFILE", "PCB", "EXTUSER", "CONFINFO"})
                unsetenv(v);
            for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
            if (!faketime.empty()) testing_support::preload_faketime(faketime);
            std::vector<std::string> args{program, "DOOR.CFG", dir, run_mode};
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(121);
        }
        close(sv[1]);
        peer = sv[0];
    }
    ~remote_call() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (peer >= 0) close(peer);
    }
    remote_call(const remote_call&) = delete;
    remote_call& operator=(const remote_call&) = delete;

    // Reads what the door sends for up to `ms` milliseconds; false once the
    // line has been closed by the door.
    bool read_some(int ms) {
        if (peer < 0 || line_closed) return false;
        pollfd p{peer, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0) return true;
        char buf[16384];
        ssize_t n = read(peer, buf, sizeof buf);
        if (n <= 0) {  // end of file, or EIO on a pty whose slave is gone
            line_closed = true;
            return false;
        }
        received.append(buf, static_cast<std::size_t>(n));
        return true;
    }

    // Reads until `text` has arrived, the door lets go of the line, or 20
    // seconds pass.
    bool wait_for(const std::string& text) {
        double until = wall_seconds() + 20;
        while (received.find(text) == std::string::npos) {
            if (!read_some(100) || wall_seconds() > until) return received.find(text) != std::string::npos;
        }
        return true;
    }

    void types(const std::string& keys) { (void)!write(peer, keys.data(), keys.size()); }

    // Sends all of `keys` at once, as a paste does, reading what the door
    // sends meanwhile (as a terminal does); false if the door stopped
    // taking them for 20 seconds.
    bool pastes(const std::string& keys) {
        std::size_t sent = 0;
        double until = wall_seconds() + 20;
        while (sent < keys.size()) {
            pollfd p{peer, POLLIN | POLLOUT, 0};
            if (poll(&p, 1, 100) < 0 || wall_seconds() > until) return false;
            if (p.revents & POLLIN) read_some(0);
            if (p.revents & POLLOUT) {
                ssize_t n = write(peer, keys.data() + sent, keys.size() - sent);
                if (n > 0) {
                    sent += static_cast<std::size_t>(n);
                    until = wall_seconds() + 20;
                }
            }
            if (line_closed) return false;
        }
        return true;
    }

    // Waits for the door to end without reading a byte of what it sends (a
    // caller who stopped reading); its exit code, or -1 after `seconds`.
    int exit_code_unread(double seconds) {
        double until = wall_seconds() + seconds;
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) != pid) {
            if (wall_seconds() > until) return -1;
            poll(nullptr, 0, 20);
        }
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    void hangs_up() {
        if (peer >= 0) close(peer);
        peer = -1;
    }

    // Reads until the door ends (keeps draining so the door is never held up
    // by a full line), then returns its exit code; -1 when it had not ended
    // within 30 seconds.
    int exit_code() {
        double until = wall_seconds() + 30;
        int status = 0;
        for (;;) {
            read_some(50);
            pid_t r = waitpid(pid, &status, WNOHANG);
            if (r == pid) break;
            if (wall_seconds() > until) return -1;
        }
        pid = -1;
        double drain_until = wall_seconds() + 5;
        while (read_some(100) && wall_seconds() < drain_until) {
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
};

}  // namespace call_testing
