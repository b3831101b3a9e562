// CPU used by a door whose caller stops reading: the door binary shows a
// 1 MiB display to a caller on a socket who never reads (and, in the typist
// runs, sends 20 MB of keys as fast as the door lets it without reading).
// The door fills the line and then waits for room; the processor time it
// uses is read from /proc over ten seconds of that wait, on the real clock.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/door_system.h"

namespace {

using door_bench::binary_dir;
using door_bench::door_system;

constexpr int wait_seconds = 10;
constexpr std::size_t typed_bytes = 20u << 20;

// A 1 MiB display.
std::string big_display() {
    std::string big;
    for (int i = 0; big.size() < (1u << 20); ++i)
        big += "@X0B" + std::to_string(i) + "@X07 of a display nobody reads, @USER@\r\n";
    return big;
}

door_system& sys() {
    static door_system s("stall", big_display());
    return s;
}

// Nanoseconds the process has run on a processor.
double cpu_ns(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/schedstat");
    double ns = 0;
    f >> ns;
    return ns;
}

void bm_stalled(benchmark::State& state, const char* driver, bool typist) {
    sys().driver(driver);
    const std::vector<std::string> args = {binary_dir() + "/zandrel", "DOOR.CFG", sys().dir.string(), "-"};
    for (auto _ : state) {
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) std::abort();
        pid_t pid = fork();
        if (pid == 0) door_bench::exec_on_line(sys(), args, sv[1]);
        close(sv[1]);
        std::atomic<bool> stop{false};
        std::atomic<std::size_t> sent{0};
        std::thread keys;
        if (typist) {
            keys = std::thread([&] {
                const std::string burst(65536, 'k');
                while (!stop && sent < typed_bytes) {
                    pollfd p{sv[0], POLLOUT, 0};
                    if (poll(&p, 1, 50) <= 0) continue;
                    ssize_t n = send(sv[0], burst.data(), burst.size(), MSG_DONTWAIT);
                    if (n > 0) sent += static_cast<std::size_t>(n);
                    else if (n < 0 && errno != EAGAIN) break;
                }
            });
        }
        // The door fills the line within a moment and then waits.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        double before = cpu_ns(pid);
        std::this_thread::sleep_for(std::chrono::seconds(wait_seconds));
        double after = cpu_ns(pid);
        stop = true;
        if (keys.joinable()) keys.join();
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        close(sv[0]);
        state.counters["cpu_ms"] = (after - before) / 1e6;
        state.counters["cpu_percent"] = 100.0 * (after - before) / 1e9 / wait_seconds;
        if (typist) state.counters["typed_mib"] = static_cast<double>(sent) / (1 << 20);
    }
}

void bm_stalled_display_uart(benchmark::State& s) { bm_stalled(s, "INTERNAL", false); }
void bm_stalled_display_bios(benchmark::State& s) { bm_stalled(s, "BIOS", false); }
void bm_stalled_typist_uart(benchmark::State& s) { bm_stalled(s, "INTERNAL", true); }
void bm_stalled_typist_bios(benchmark::State& s) { bm_stalled(s, "BIOS", true); }

}  // namespace

BENCHMARK(bm_stalled_display_uart)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(bm_stalled_display_bios)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(bm_stalled_typist_uart)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(bm_stalled_typist_bios)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

BENCHMARK_MAIN();
