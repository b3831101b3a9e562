// How much output a caller on a socket still receives after typing Ctrl-K
// in a long display: the door binary shows a 24 MiB display file through
// the UART driver to a caller on a Unix socket and on a TCP connection over
// the loopback address, who reads either as fast as it can or at 1 MB/s.
// The caller types Ctrl-K once 64 KiB have come; "bytes_after_key" counts
// what came after the key until the door's "^K". The figures are counts of
// bytes, not times.
//
//   build/bench_key_in_flight
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/door_system.h"

namespace {

using door_bench::binary_dir;
using door_bench::door_system;

std::string display_file() {
    std::string s;
    for (int i = 1; s.size() < (24u << 20); ++i) s += "line " + std::to_string(i) + " of a long display\r\n";
    return s;
}

door_system& sys() {
    static door_system s("keys", display_file());
    return s;
}

bool connect_pair(int type, int sv[2]) {
    if (type == AF_UNIX) return socketpair(AF_UNIX, SOCK_STREAM, 0, sv) == 0;
    int l = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(l, 1) != 0 ||
        getsockname(l, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return false;
    sv[0] = socket(AF_INET, SOCK_STREAM, 0);
    if (connect(sv[0], reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
    sv[1] = accept(l, nullptr, nullptr);
    close(l);
    return sv[1] >= 0;
}

double now_seconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// One call: the bytes the caller got after its Ctrl-K, up to the "^K".
std::size_t one_call(int family, double bytes_per_second) {
    int sv[2];
    if (!connect_pair(family, sv)) std::abort();
    pid_t pid = fork();
    if (pid == 0) {
        close(sv[0]);
        door_bench::exec_on_line(sys(), {binary_dir() + "/zandrel", "DOOR.CFG", sys().dir.string(), "-"}, sv[1]);
    }
    close(sv[1]);
    std::string got;
    std::size_t at_key = 0;
    bool typed = false;
    const double start = now_seconds();
    char buf[1 << 16];
    for (;;) {
        // At 1 MB/s: 4 KiB reads, each once its time has come.
        std::size_t want = bytes_per_second > 0 ? 4096 : sizeof buf;
        if (bytes_per_second > 0) {
            double due = start + double(got.size()) / bytes_per_second;
            double wait = due - now_seconds();
            if (wait > 0) {
                timespec ts{static_cast<time_t>(wait), static_cast<long>((wait - double(long(wait))) * 1e9)};
                nanosleep(&ts, nullptr);
            }
        }
        ssize_t n = read(sv[0], buf, want);
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
        if (!typed && got.size() >= 64 * 1024) {
            at_key = got.size();
            (void)!write(sv[0], "\x0B", 1);
            typed = true;
        }
        if (typed && got.find("^K", at_key) != std::string::npos) break;
    }
    std::size_t caret = got.find("^K", at_key);
    // The rest is read at full speed until the door ends.
    while (read(sv[0], buf, sizeof buf) > 0) {
    }
    close(sv[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return (caret == std::string::npos ? got.size() : caret) - at_key;
}

void bm_key_in_flight(benchmark::State& state, int family, double rate) {
    sys().driver("INTERNAL");
    std::size_t most = 0;
    for (auto _ : state) {
        std::size_t after = one_call(family, rate);
        if (after > most) most = after;
    }
    state.counters["bytes_after_key"] = static_cast<double>(most);
}

void bm_unix_full_speed(benchmark::State& s) { bm_key_in_flight(s, AF_UNIX, 0); }
void bm_unix_1mb_per_second(benchmark::State& s) { bm_key_in_flight(s, AF_UNIX, 1e6); }
void bm_tcp_full_speed(benchmark::State& s) { bm_key_in_flight(s, AF_INET, 0); }
void bm_tcp_1mb_per_second(benchmark::State& s) { bm_key_in_flight(s, AF_INET, 1e6); }

}  // namespace

BENCHMARK(bm_unix_full_speed)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(bm_unix_1mb_per_second)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(bm_tcp_full_speed)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(bm_tcp_1mb_per_second)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_MAIN();
