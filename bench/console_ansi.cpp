// The local console's ANSI interpreter on a 1 MiB stream that looks like ANSI
// art: colour changes every few characters, shade and block characters,
// cursor moves and line ends, written in pieces of at most 255 bytes as the
// output routine hands them over.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "io/console.h"
#include "platform/console/screen.h"

namespace {

std::string ansi_art(std::size_t size) {
    static const char* const colours[] = {"\x1b[0;1;33;44m", "\x1b[31m", "\x1b[1;37m", "\x1b[0m", "\x1b[5;36;40m"};
    static const char glyphs[] = "\xB0\xB1\xB2\xDB\xDC\xDF\xC4\xCD";
    std::string s;
    std::uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    int column = 0;
    while (s.size() < size) {
        unsigned r = next() % 16;
        if (r == 0) {
            s += colours[next() % 5];
        } else if (r == 1) {
            s += "\x1b[";
            s += std::to_string(1 + next() % 23);
            s += ';';
            s += std::to_string(1 + next() % 80);
            s += 'H';
        } else if (r == 2 && column > 60) {
            s += "\r\n";
            column = 0;
        } else {
            s += glyphs[next() % 8];
            ++column;
        }
    }
    s.resize(size);
    return s;
}

void BM_ConsoleAnsiStream(benchmark::State& state) {
    const std::string art = ansi_art(1 << 20);
    console = console_state{};
    platform::screen_init(25);
    platform::screen_window(1, 1, 80, 23);
    for (auto _ : state) {
        for (std::size_t i = 0; i < art.size(); i += 255) console_write(std::string_view(art).substr(i, 255));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(art.size()));
}
BENCHMARK(BM_ConsoleAnsiStream)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
