// For the benchmarks that run the door binary against a remote caller: a
// system made by pcbgen in a directory of its own, whose door shows the
// display file BIG to a caller who never pauses at "More:", and the child
// process that runs a program there on the caller's line.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace door_bench {

namespace fs = std::filesystem;

// The door and pcbgen are built beside the benchmark.
inline std::string binary_dir() { return fs::read_symlink("/proc/self/exe").parent_path().string(); }

inline void write_bytes(const fs::path& p, const std::string& bytes) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The system lives in /tmp/zandrel-NAME-XXXXXX while the benchmark runs.
struct door_system {
    fs::path dir;
    door_system(const std::string& name, const std::string& display) {
        std::string tmpl = "/tmp/zandrel-" + name + "-XXXXXX";
        if (!mkdtemp(tmpl.data())) std::abort();
        dir = tmpl;
        std::string cmd = binary_dir() + "/pcbgen " + dir.string() + " >/dev/null";
        if (std::system(cmd.c_str()) != 0) std::abort();
        write_bytes(dir / "BIG", display);
        // The caller's USERS record (the second) with a page length of 0.
        std::string users;
        {
            std::ifstream f(dir / "USERS", std::ios::binary);
            users.assign(std::istreambuf_iterator<char>(f), {});
        }
        users[400 + 110] = 0;
        write_bytes(dir / "USERS", users);
        signal(SIGPIPE, SIG_IGN);
    }
    ~door_system() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    door_system(const door_system&) = delete;
    door_system& operator=(const door_system&) = delete;

    // DOOR.CFG: the driver line, then BIG shown at once.
    void driver(const std::string& d) { write_bytes(dir / "DOOR.CFG", d + "\r\nBIG\r\n\r\n"); }
};

// In a forked child: runs args[0] (a path) in the system's directory with
// no sysop console, the caller's line `line` as descriptor 3 (the door's
// COM1) or, for a program that writes to standard output, as that; every
// other standard descriptor is /dev/null. Never returns.
[[noreturn]] inline void exec_on_line(const door_system& sys, const std::vector<std::string>& args, int line,
                                      bool line_on_stdout = false) {
    if (chdir(sys.dir.c_str()) != 0) _exit(120);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(line_on_stdout ? line : null, 1);
    dup2(null, 2);
    if (!line_on_stdout) dup2(line, 3);
    for (int fd = 4; fd < 64; ++fd) close(fd);
    setenv("DOOR_CONSOLE", "none", 1);
    setenv("DOOR_COM1", "fd:3", 1);
    std::vector<char*> argv;
    std::vector<std::string> a = args;
    for (auto& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(121);
}

}  // namespace door_bench
