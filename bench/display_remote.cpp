// A 1 MiB display file with ANSI sequences, @X colour codes and macros shown
// by the door binary to a remote caller on a socket, through each line
// driver, against `cat` of the same file into the same kind of socket. The
// caller's end is drained by a reader thread in both cases; the time runs
// from starting the program until the caller sees the line close.
//
// One more run per benchmark goes over a packet socket, which keeps the
// boundaries of the program's writes: "writes_per_mib" counts them.
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/door_system.h"
#include "platform/sstr.h"

namespace {

using door_bench::binary_dir;
using door_bench::door_system;

constexpr std::size_t file_size = 1 << 20;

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

door_system& sys() {
    static door_system s("bench", display_file());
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
    if (pid == 0) door_bench::exec_on_line(sys(), args, sv[1], line_on_stdout);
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
