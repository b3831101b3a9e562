// The terminal mirror: what one flush costs when the local screen scrolls by
// a line of coloured text (every row changes) and when one character is
// typed (one cell changes). The sysop terminal is a pty whose master a
// thread drains.
#include <benchmark/benchmark.h>

#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/console/screen.h"
#include "platform/console/terminal.h"

namespace {

// Stands in for the sysop's terminal. Its thread reads from construction to destruction, since a
// pty nobody reads fills up and a flush could then be held waiting for room.
struct drained_pty {
    int master = -1, slave = -1;
    std::atomic<bool> stop{false};
    std::atomic<long long> bytes{0};
    std::thread reader;
    drained_pty() {
        winsize ws{};
        ws.ws_row = 25;
        ws.ws_col = 80;
        char name[128];
        if (openpty(&master, &slave, name, nullptr, &ws) != 0) std::abort();
        setenv("DOOR_CONSOLE", name, 1);
        reader = std::thread([this] {
            char buf[65536];
            while (!stop) {
                pollfd p{master, POLLIN, 0};
                // The 50 ms limit lets the loop look at stop again when no output comes, so the
                // join in the destructor ends soon.
                if (poll(&p, 1, 50) > 0) {
                    ssize_t n = read(master, buf, sizeof buf);
                    if (n > 0) bytes += n;
                }
            }
        });
    }
    ~drained_pty() {
        // The thread must be joined before the closes, or it could poll a closed descriptor.
        stop = true;
        reader.join();
        close(master);
        close(slave);
    }
};

void BM_MirrorScrollingText(benchmark::State& state) {
    drained_pty pty;
    platform::use_virtual_clock({2026, 12, 22, 10, 30, 0, 0});
    platform::screen_init(25);
    platform::terminal_attach(false);
    // Flushed once ahead of the loop, so that drawing left over from the attach is not timed.
    platform::terminal_flush();
    long long before = pty.bytes;
    int n = 0;
    for (auto _ : state) {
        // The attribute runs from 0x10 to 0x16 and starts again at n = 7, so neighbouring lines
        // differ and a scroll alters each row they fill.
        platform::screen_set_attr(static_cast<std::uint8_t>(0x10 + n % 7));
        platform::screen_write("\r\nLine ");
        platform::screen_write(std::to_string(n++));
        platform::screen_write(" \xB0\xB1\xB2\xDB of the display file, with shades and blocks in colour");
        platform::terminal_flush();
    }
    // Detached while pty is still in scope, so its thread still drains anything written here.
    platform::terminal_detach();
    state.counters["bytes_per_flush"] = static_cast<double>(pty.bytes - before) / static_cast<double>(n);
}
BENCHMARK(BM_MirrorScrollingText);

void BM_MirrorOneKeyEchoed(benchmark::State& state) {
    drained_pty pty;
    platform::use_virtual_clock({2026, 12, 22, 10, 30, 0, 0});
    platform::screen_init(25);
    platform::terminal_attach(false);
    platform::terminal_flush();
    int n = 0;
    for (auto _ : state) {
        // A carriage return at n = 0, 79, 158 with 78 x's between them keeps the text short of
        // column 80, so the row neither wraps nor scrolls.
        platform::screen_write((n++ % 79) ? "x" : "\r");
        platform::terminal_flush();
    }
    platform::terminal_detach();
}
BENCHMARK(BM_MirrorOneKeyEchoed);

}  // namespace

BENCHMARK_MAIN();
