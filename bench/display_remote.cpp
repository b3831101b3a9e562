// A 1 MiB display file with ANSI sequences, @X colour codes and macros shown
// by the door binary to a remote caller on a socket, through each line
// driver, against `cat` of the same file into the same kind of socket. The
// caller's end is drained by a reader thread in both cases; the time runs
// from starting the program until the caller sees the line close.
//
// One more run per benchmark goes over a packet socket, which keeps the
// boundaries of the program's writes: "writes_per_mib" counts them.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include "platform/sstr.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t file_size = 1 << 20;

std::string binary_dir() { return fs::read_symlink("/proc/self/exe").parent_path().string(); }

void write_bytes(const fs::path& p, const std::string& bytes) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The display file: colour codes, raw ANSI sequences, macros and CP437
// line-drawing text, about 80 characters a line.
std::string display_file() {
    static const char* const macros[] = {"@USER@", "@FIRST@", "@BOARDNAME@", "@TIMELEFT@", "$NODE$", "@CITY@"};
    std::string s;
    s.reserve(file_size + 128);
    for (int i = 0; s.size() < file_size; ++i) {
        std::string line = "@X0" + std::string(1, "9ABCDEF"[i % 7]) + macros[i % 6] + " \x1b[1;3" +
                           std::to_string(i % 8) + "m";
        while (line.size() < 60) line += static_cast<char>(i % 3 == 0 ? '\xC4' : 'a' + (line.size() + i) % 26);
        line += "@X07 line " + std::to_string(i) + "\r\n";
        s += line;
    }
    s.resize(file_size);
    return s;
}

// A system made by pcbgen, with the display file and a caller who never
// pauses at "More:" (a page length of 0).
struct bench_system {
    fs::path dir;
    bench_system() {
        char tmpl[] = "/tmp/zandrel-bench-XXXXXX";
        if (!mkdtemp(tmpl)) std::abort();
        dir = tmpl;
        std::string cmd = binary_dir() + "/pcbgen " + dir.string() + " >/dev/null";
        if (std::system(cmd.c_str()) != 0) std::abort();
        write_bytes(dir / "BIG", display_file());
        std::string users;
        {
            std::ifstream f(dir / "USERS", std::ios::binary);
            users.assign(std::istreambuf_iterator<char>(f), {});
        }
        users[400 + 110] = 0;
        write_bytes(dir / "USERS", users);
        signal(SIGPIPE, SIG_IGN);
    }
    ~bench_system() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    void driver(const std::string& d) { write_bytes(dir / "DOOR.CFG", d + "\r\nBIG\r\n\r\n"); }
};

bench_system& sys() {
    static bench_system s;
    return s;
}

// Runs argv with the caller's socket as descriptor 3 (the door's line) or as
// standard output (cat), drains the other end until it closes; returns the
// bytes the caller got.
struct delivery {
    std::size_t bytes = 0;
    std::size_t writes = 0;  // reads of the caller: writes of the program on a packet socket
};

delivery run_to_caller(const std::vector<std::string>& args, bool line_on_stdout, int type = SOCK_STREAM) {
    int sv[2];
    if (socketpair(AF_UNIX, type, 0, sv) != 0) std::abort();
    delivery got;
    std::thread reader([&] {
        static char buf[1 << 18];
        for (;;) {
            ssize_t n = read(sv[0], buf, sizeof buf);
            if (n <= 0) break;
            got.bytes += static_cast<std::size_t>(n);
            ++got.writes;
        }
    });
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(sys().dir.c_str()) != 0) _exit(120);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(line_on_stdout ? sv[1] : null, 1);
        dup2(null, 2);
        if (!line_on_stdout) dup2(sv[1], 3);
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
    close(sv[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    reader.join();
    close(sv[0]);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
    return got;
}

void count_writes(benchmark::State& state, const std::vector<std::string>& args, bool line_on_stdout) {
    delivery d = run_to_caller(args, line_on_stdout, SOCK_SEQPACKET);
    state.counters["writes_per_mib"] = static_cast<double>(d.writes) * (1 << 20) / static_cast<double>(d.bytes);
}

void bm_door_display(benchmark::State& state, const char* driver) {
    sys().driver(driver);
    std::vector<std::string> args = {binary_dir() + "/zandrel", "DOOR.CFG", sys().dir.string(), "-"};
    delivery sent;
    for (auto _ : state) sent = run_to_caller(args, false);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file_size));
    state.counters["caller_bytes"] = static_cast<double>(sent.bytes);
    count_writes(state, args, false);
}

void bm_door_display_uart(benchmark::State& state) { bm_door_display(state, "INTERNAL"); }
void bm_door_display_bios(benchmark::State& state) { bm_door_display(state, "BIOS"); }

void bm_cat_display(benchmark::State& state) {
    std::vector<std::string> args = {"/bin/cat", (sys().dir / "BIG").string()};
    for (auto _ : state) run_to_caller(args, true);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file_size));
    count_writes(state, args, true);
}

}  // namespace

BENCHMARK(bm_door_display_uart)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(bm_door_display_bios)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(bm_cat_display)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
