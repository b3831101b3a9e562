// Keystroke echo: the time from a caller's key on a pty to its echo coming
// back through get_key and input_line, with the door in a child process on
// the real clock. Reports the median and the 99th percentile. A second run
// over a packet socket, which keeps the boundaries of the door's writes,
// counts the bytes and the writes each echoed key costs.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/call.h"
#include "host/exchange.h"
#include "io/input.h"
#include "io/serial.h"
#include "lifecycle/modules.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "platform/sstr.h"
#include "support/dates.h"

namespace {

// The door: one line editor after another on the pty, until the line goes.
// A caller in colour gets the default colour before each echoed key.
[[noreturn]] void run_door(int line_fd, bool graphics = false) {
    setenv("DOOR_CONSOLE", "none", 1);
    setenv("DOOR_COM1", ("fd:" + std::to_string(line_fd)).c_str(), 1);
    static const char* const argv[] = {"zandrel", "DOOR.CFG", "/nonexistent"};
    try {
        platform::use_real_clock();
        init_modules(3, argv);
        call.local_flag = false;
        call.run_mode = 'N';
        call.graphics_on = graphics;
        exchange.rec.display_on.set(" 0");
        exchange.rec.logon_minute.set(static_cast<std::uint16_t>(minutes_since_midnight()));
        exchange.rec.time_allowed.set(600);
        exchange.rec.time_adjust.set(0);
        exchange.rec.time_credit.set(0);
        exchange.rec.prior_time_adjust.set(0);
        serial.port_number = 1;
        com_open();
        while (!call.logoff_pending) {
            sstr buffer;
            input_line(buffer, 200, true, false);
        }
    } catch (const platform::process_exit&) {
    }
    _exit(0);
}

bool read_exactly(int fd, std::size_t n) {
    char buf[64];
    std::size_t got = 0;
    while (got < n) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 2000) <= 0) return false;
        ssize_t r = read(fd, buf, std::min(sizeof buf, n - got));
        if (r <= 0) return false;
        got += static_cast<std::size_t>(r);
    }
    return true;
}

void BM_KeystrokeEcho(benchmark::State& state) {
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        state.SkipWithError("no pty");
        return;
    }
    termios t{};
    tcgetattr(master, &t);
    cfmakeraw(&t);
    tcsetattr(master, TCSANOW, &t);

    pid_t child = fork();
    if (child == 0) {
        close(master);
        run_door(slave);
    }
    close(slave);

    std::vector<double> micros;
    bool letter = true;
    for (auto _ : state) {
        // A letter echoes as itself, a backspace as BS space BS.
        const char key = letter ? 'a' : '\b';
        const std::size_t echo = letter ? 1 : 3;
        auto start = std::chrono::steady_clock::now();
        if (write(master, &key, 1) != 1 || !read_exactly(master, echo)) {
            state.SkipWithError("no echo");
            break;
        }
        auto end = std::chrono::steady_clock::now();
        micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
        letter = !letter;
    }
    close(master);
    int status = 0;
    waitpid(child, &status, 0);

    if (!micros.empty()) {
        std::sort(micros.begin(), micros.end());
        state.counters["median_us"] = micros[micros.size() / 2];
        state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
    }
}
BENCHMARK(BM_KeystrokeEcho)->Iterations(2000)->Unit(benchmark::kMicrosecond);

// Reads what the door sends until `n` bytes have come; counts the writes.
bool read_messages(int fd, std::size_t n, std::size_t& writes) {
    char buf[4096];
    std::size_t got = 0;
    while (got < n) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 2000) <= 0) return false;
        ssize_t r = read(fd, buf, sizeof buf);
        if (r <= 0) return false;
        got += static_cast<std::size_t>(r);
        ++writes;
    }
    return true;
}

void BM_KeystrokeEchoWrites(benchmark::State& state) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sv) != 0) {
        state.SkipWithError("no packet socket");
        return;
    }
    pid_t child = fork();
    if (child == 0) {
        close(sv[0]);
        run_door(sv[1], state.range(0) != 0);
    }
    close(sv[1]);
    std::size_t keys = 0, bytes = 0, writes = 0;
    std::vector<double> micros;
    bool letter = true;
    const std::size_t colour = state.range(0) ? 4 : 0;  // ESC [ 0 m
    for (auto _ : state) {
        const char key = letter ? 'a' : '\b';
        const std::size_t echo = colour + (letter ? 1 : 3);
        auto start = std::chrono::steady_clock::now();
        if (write(sv[0], &key, 1) != 1 || !read_messages(sv[0], echo, writes)) {
            state.SkipWithError("no echo");
            break;
        }
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        ++keys;
        bytes += echo;
        letter = !letter;
    }
    close(sv[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (keys > 0) {
        std::sort(micros.begin(), micros.end());
        state.counters["median_us"] = micros[micros.size() / 2];
        state.counters["bytes_per_key"] = static_cast<double>(bytes) / static_cast<double>(keys);
        state.counters["writes_per_key"] = static_cast<double>(writes) / static_cast<double>(keys);
    }
}
BENCHMARK(BM_KeystrokeEchoWrites)->Arg(0)->Arg(1)->Iterations(2000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
