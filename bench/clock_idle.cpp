// The door's release of the processor: how much CPU one 10 ms wait costs on
// the real clock, with a watched descriptor that never becomes ready.
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "platform/clock.h"
#include "platform/wait.h"

static double cpu_seconds() {
    rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

static void idle_slice(benchmark::State& state) {
    platform::use_real_clock();
    int fd[2];
    socketpair(AF_UNIX, SOCK_STREAM, 0, fd);
    int slot = platform::add_watch({fd[0], nullptr, nullptr, nullptr});
    std::uint64_t wall_start = platform::monotonic_ms();
    double cpu_start = cpu_seconds();
    for (auto _ : state) platform::wait_for_ms(10);
    double cpu = cpu_seconds() - cpu_start;
    double wall = static_cast<double>(platform::monotonic_ms() - wall_start) / 1000.0;
    state.counters["cpu_percent"] = wall > 0 ? 100.0 * cpu / wall : 0;
    platform::remove_watch(slot);
    close(fd[0]);
    close(fd[1]);
}
BENCHMARK(idle_slice)->Iterations(200)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
