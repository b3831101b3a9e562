// A long display to a caller on a socket: through emit_text and either
// driver, against the same bytes in 4 KiB write()s and in two write()s a
// line. A reader thread drains the caller's end in every case; every byte
// through the UART driver passes the emulated UART's registers and rings.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "host/call.h"
#include "host/exchange.h"
#include "io/console.h"
#include "io/output.h"
#include "io/serial.h"
#include "platform/clock.h"
#include "platform/console/keyboard.h"
#include "platform/sstr.h"
#include "platform/console/terminal.h"

namespace {

constexpr int display_lines = 4000;

// A display file's worth of lines: ANSI colour changes and CP437 text.
std::vector<std::string> display() {
    std::vector<std::string> lines;
    for (int i = 0; i < display_lines; ++i) {
        std::string s = "\x1B[1;3" + std::to_string(i % 8) + "m";
        while (s.size() < 78) s += static_cast<char>(i % 3 == 0 ? 0xC4 : 'a' + (s.size() + i) % 26);
        lines.push_back(s);
    }
    return lines;
}

std::size_t display_bytes(const std::vector<std::string>& lines) {
    std::size_t n = 0;
    for (const auto& l : lines) n += l.size() + 2;
    return n;
}

// The caller: reads until it has seen `expected` bytes.
struct reader {
    int fd;
    std::size_t expected;
    std::thread t;
    reader(int fd_, std::size_t expected_) : fd(fd_), expected(expected_) {
        t = std::thread([this] {
            std::size_t got = 0;
            char buf[65536];
            while (got < expected) {
                ssize_t n = read(fd, buf, sizeof buf);
                if (n <= 0) break;
                got += static_cast<std::size_t>(n);
            }
        });
    }
    ~reader() { t.join(); }
};

struct door_line {
    int sv[2];
    explicit door_line(bool uart = true) {
        socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
        setenv("DOOR_CONSOLE", "none", 1);
        setenv("DOOR_COM1", ("fd:" + std::to_string(sv[0])).c_str(), 1);
        unsetenv("COMBASE");
        unsetenv("COMIRQ");
        unsetenv("NO16550");
        platform::use_real_clock();
        platform::terminal_attach(false);
        platform::keyboard_reset();
        console_init();
        output_init();
        serial_init();
        call.local_flag = false;
        serial.port_number = 1;
        serial.bios_driver = !uart;
        serial.ignore_cts = false;
        com_open();
    }
    ~door_line() {
        com_close();
        serial_init();
        close(sv[0]);
        close(sv[1]);
    }
};

void display_through_door(benchmark::State& state, bool local_screen, bool uart = true) {
    auto lines = display();
    door_line line(uart);
    exchange.rec.display_on.set(local_screen ? "-1" : " 0");
    for (auto _ : state) {
        reader r(line.sv[1], display_bytes(lines));
        for (const auto& l : lines) {
            emit_text(l);
            emit_text("\r\n");
            output.line_count = 0;
        }
        com_drain();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * display_bytes(lines)));
}

void bm_display_through_uart_driver(benchmark::State& state) { display_through_door(state, false); }
void bm_display_through_uart_driver_and_screen(benchmark::State& state) { display_through_door(state, true); }

// The BIOS driver: each string through the INT 14h block write.
void bm_display_through_bios_driver(benchmark::State& state) { display_through_door(state, false, false); }

// The floor: the same bytes in 4 KiB write()s, as a program that buffers
// its output would send them.
void bm_same_bytes_in_4k_writes(benchmark::State& state) {
    auto lines = display();
    std::string all;
    for (const auto& l : lines) all += l + "\r\n";
    int sv[2];
    socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
    for (auto _ : state) {
        reader r(sv[1], all.size());
        for (std::size_t at = 0; at < all.size(); at += 4096) {
            ssize_t n = write(sv[0], all.data() + at, std::min<std::size_t>(4096, all.size() - at));
            benchmark::DoNotOptimize(n);
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * all.size()));
    close(sv[0]);
    close(sv[1]);
}

// Two write()s a line, as the door's drivers once sent it.
void bm_plain_write_loop(benchmark::State& state) {
    auto lines = display();
    int sv[2];
    socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
    for (auto _ : state) {
        reader r(sv[1], display_bytes(lines));
        for (const auto& l : lines) {
            ssize_t a = write(sv[0], l.data(), l.size());
            ssize_t b = write(sv[0], "\r\n", 2);
            benchmark::DoNotOptimize(a + b);
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * display_bytes(lines)));
    close(sv[0]);
    close(sv[1]);
}

}  // namespace

BENCHMARK(bm_same_bytes_in_4k_writes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(bm_plain_write_loop)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(bm_display_through_uart_driver)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(bm_display_through_uart_driver_and_screen)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK(bm_display_through_bios_driver)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
