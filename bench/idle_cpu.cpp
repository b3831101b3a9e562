// CPU used by a door that waits at a prompt: the door runs in a child
// process on the real clock, waiting for a key on a socketpair line, for
// ten seconds; the parent then ends the call and reads the child's CPU time.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "host/call.h"
#include "host/exchange.h"
#include "host/hostcfg.h"
#include "io/input.h"
#include "io/serial.h"
#include "lifecycle/modules.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "platform/sstr.h"
#include "support/dates.h"

namespace {

constexpr int wait_seconds = 10;

[[noreturn]] void run_door(int line_fd) {
    setenv("DOOR_CONSOLE", "none", 1);
    setenv("DOOR_COM1", ("fd:" + std::to_string(line_fd)).c_str(), 1);
    static const char* const argv[] = {"zandrel", "DOOR.CFG", "/nonexistent"};
    try {
        platform::use_real_clock();
        init_modules(3, argv);
        call.local_flag = false;
        call.run_mode = 'N';
        hostcfg.keyboard_timeout = 0;
        exchange.rec.display_on.set(" 0");
        exchange.rec.logon_minute.set(static_cast<std::uint16_t>(minutes_since_midnight()));
        exchange.rec.time_allowed.set(600);
        exchange.rec.time_adjust.set(0);
        exchange.rec.time_credit.set(0);
        exchange.rec.prior_time_adjust.set(0);
        serial.port_number = 1;
        com_open();
        sstr buffer;
        input_line(buffer, 60, true, false);
    } catch (const platform::process_exit&) {
    }
    _exit(0);
}

void BM_IdleAtPrompt(benchmark::State& state) {
    for (auto _ : state) {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
            state.SkipWithError("no socketpair");
            return;
        }
        pid_t child = fork();
        if (child == 0) {
            close(fds[1]);
            run_door(fds[0]);
        }
        close(fds[0]);
        std::this_thread::sleep_for(std::chrono::seconds(wait_seconds));
        // Enter ends the prompt, the closed line ends the call.
        ssize_t n = write(fds[1], "\r", 1);
        (void)n;
        close(fds[1]);
        int status = 0;
        rusage usage{};
        wait4(child, &status, 0, &usage);
        const double cpu = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
                           usage.ru_stime.tv_usec / 1e6;
        state.counters["cpu_ms"] = cpu * 1000.0;
        state.counters["cpu_percent"] = 100.0 * cpu / wait_seconds;
    }
}
BENCHMARK(BM_IdleAtPrompt)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
