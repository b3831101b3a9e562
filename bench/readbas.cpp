// The configuration reader over a PCBOARD.DAT-sized file: typed lines, and
// a file-security list read as tokens.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/clock.h"
#include "platform/sstr.h"
#include "support/files.h"
#include "support/readbas.h"

namespace {

// Writes one sample file of equal CRLF lines and returns its path; both benchmarks call it before
// openfile. The empty static dir marks the first call, which creates the directory, sets the
// virtual clock and runs files_init once for the whole run. A repeated call rewrites its file, and
// the stream's destructor flushes it before the reader opens it.
std::string make_file(const char* name, const std::string& line, int lines) {
    static std::string dir;
    if (dir.empty()) {
        char tmpl[] = "/tmp/zandrel-bench-XXXXXX";
        if (!mkdtemp(tmpl)) std::abort();
        dir = tmpl;
        platform::use_virtual_clock({2026, 12, 22, 10, 30, 0, 0});
        files_init();
    }
    std::string path = dir + "/" + name;
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < lines; ++i) out << line << "\r\n";
    return path;
}

}  // namespace

static void typed_lines(benchmark::State& state) {
    std::string path = make_file("PCBOARD.DAT", "  1234 # a setting", 200);
    for (auto _ : state) {
        openfile(path.c_str());
        for (int i = 0; i < 100; ++i) {
            benchmark::DoNotOptimize(get_integer());
            benchmark::DoNotOptimize(get_trimmed_text(256));
        }
        readbas_close();
    }
    // 100 passes of two reads give 200 items, as many as the file has lines.
    state.SetItemsProcessed(state.iterations() * 200);
}
BENCHMARK(typed_lines);

static void tokens(benchmark::State& state) {
    std::string path = make_file("FSEC", "C:\\PCB\\GEN\\,*.ZIP,20,FREE", 500);
    for (auto _ : state) {
        openfile(path.c_str());
        for (int i = 0; i < 500; ++i) {
            // Four reads follow the four fields in order: C:\PCB\GEN\, *.ZIP, 20, FREE. The rate
            // counts whole entries, not tokens.
            benchmark::DoNotOptimize(get_path_token());
            benchmark::DoNotOptimize(get_token(13));
            benchmark::DoNotOptimize(get_integer_token());
            benchmark::DoNotOptimize(get_token(13));
        }
        readbas_close();
    }
    state.SetItemsProcessed(state.iterations() * 500);
}
BENCHMARK(tokens);

BENCHMARK_MAIN();
