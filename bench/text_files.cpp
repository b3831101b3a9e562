// Text files through the 128-byte driver: reading a large host text file
// line by line with the fast reader and with the Pascal-style reader, and
// writing lines.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>

#include "platform/clock.h"
#include "platform/sstr.h"
#include "support/files.h"
#include "support/trace.h"

namespace {

// Builds the input for both readers on first use and keeps its path for later calls. Its lines are
// 54 to 58 characters long, well under the readers' limits of 256 and 255, so no line is split by
// length.
const std::string& sample_file() {
    static const std::string path = [] {
        std::string p = std::filesystem::temp_directory_path() / "zandrel-bench-text.txt";
        std::ofstream f(p, std::ios::binary);
        for (int i = 0; i < 20000; ++i) f << "Line " << i << " of a PCBoard display file with @X0Fcolour codes\r\n";
        return p;
    }();
    return path;
}

// Sets the clock, then the file and trace state, before a benchmark touches a text_stream. It runs
// again each time the library calls a benchmark function, outside the timed loop.
void prepare() {
    platform::use_virtual_clock({2026, 12, 22, 10, 0, 0, 0});
    files_init();
    trace_init();
}

void read_fast(benchmark::State& state) {
    prepare();
    std::size_t bytes = 0;
    for (auto _ : state) {
        text_stream s;
        assign_text_file(s, sample_file().c_str());
        text_reset(s);
        sstr line;
        for (;;) {
            read_text_line(s, line, 256);
            // The end of the file arrives as a line holding only 0x1A. It is tested before the
            // count, so the marker adds no bytes.
            if (line == "\x1A") break;
            bytes += line.size() + 2;
        }
        text_close(s);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(read_fast)->Unit(benchmark::kMillisecond);

// Counts bytes as read_fast does, text plus two for CR LF, so the two rates compare directly; here
// the end is a false return instead of a marker line.
void read_pascal(benchmark::State& state) {
    prepare();
    std::size_t bytes = 0;
    for (auto _ : state) {
        text_stream s;
        assign_text_file(s, sample_file().c_str());
        text_reset(s);
        sstr line;
        while (text_read_line(s, line, 255)) bytes += line.size() + 2;
        text_close(s);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(read_pascal)->Unit(benchmark::kMillisecond);

void write_lines(benchmark::State& state) {
    prepare();
    std::string path = std::filesystem::temp_directory_path() / "zandrel-bench-out.txt";
    std::string line(60, 'w');
    std::size_t bytes = 0;
    for (auto _ : state) {
        text_stream s;
        assign_text_file(s, path.c_str());
        text_rewrite(s);
        for (int i = 0; i < 20000; ++i) text_write_line(s, line);
        // Closing is part of the timed work, as in the readers.
        text_close(s);
        // Each line counts as 60 characters and a two-byte line end, 1,240,000 bytes a pass.
        bytes += 20000 * 62;
    }
    std::remove(path.c_str());
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(write_lines)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
