// The buffered record file reading a message index forwards and backwards,
// and appending records.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/clock.h"
#include "platform/sstr.h"
#include "support/bfile.h"
#include "support/files.h"

namespace {

// Both constants are 16-bit: 20000 record numbers fit the type bfile_seek is given, and the file
// comes to 64 * 20000 = 1,280,000 bytes.
constexpr std::uint16_t record_size = 64;
constexpr std::uint16_t record_total = 20000;

// The first call builds the file, sets the virtual clock and runs files_init; later calls only
// return the same path. Every benchmark here therefore calls it before opening a bfile.
std::string index_file() {
    static std::string path;
    if (path.empty()) {
        // mkdtemp overwrites the X's in place, so the template must be a writable array.
        char dir[] = "/tmp/zandrel-bench-XXXXXX";
        if (!mkdtemp(dir)) std::abort();
        path = std::string(dir) + "/MSGS.NDX";
        std::ofstream out(path, std::ios::binary);
        std::string rec(record_size, 'r');
        for (int i = 0; i < record_total; ++i) out.write(rec.data(), record_size);
        platform::use_virtual_clock({2026, 12, 22, 10, 30, 0, 0});
        files_init();
    }
    return path;
}

}  // namespace

static void read_forwards(benchmark::State& state) {
    std::string path = index_file();
    char rec[record_size];
    for (auto _ : state) {
        bfile f;
        bfile_open(f, path.c_str(), 1000, record_size);
        // The loop has no count of its own: it ends only when a read leaves bfile_status nonzero.
        for (;;) {
            bfile_read(f, rec);
            if (bfile_status) break;
        }
        bfile_close(f);
    }
    state.SetItemsProcessed(state.iterations() * record_total);
}
BENCHMARK(read_forwards);

static void read_backwards(benchmark::State& state) {
    std::string path = index_file();
    char rec[record_size];
    for (auto _ : state) {
        bfile f;
        bfile_open(f, path.c_str(), 1000, record_size);
        bfile_seek_end(f);
        // Signed on purpose: an unsigned counter would wrap after record 0 and never fail the n >=
        // 0 test.
        for (int n = record_total - 1; n >= 0; --n) {
            bfile_seek(f, static_cast<std::uint16_t>(n));
            bfile_read(f, rec);
        }
        bfile_close(f);
    }
    state.SetItemsProcessed(state.iterations() * record_total);
}
BENCHMARK(read_backwards);

static void append(benchmark::State& state) {
    std::string path = index_file() + ".NEW";
    char rec[record_size] = {};
    // Each iteration empties the file first, and the inner block closes that stream before
    // bfile_open, so no records from the previous iteration remain.
    for (auto _ : state) {
        { std::ofstream truncate(path, std::ios::binary); }
        bfile f;
        bfile_open(f, path.c_str(), 1000, record_size);
        for (int n = 0; n < 5000; ++n) bfile_write(f, rec);
        bfile_close(f);
    }
    state.SetItemsProcessed(state.iterations() * 5000);
}
BENCHMARK(append);

BENCHMARK_MAIN();
