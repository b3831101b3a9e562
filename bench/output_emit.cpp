// emit_text to a headless local screen: the cost of the one output routine
// for a local caller (screen, current_line, keyboard watch).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "io/output.h"
#include "lifecycle/modules.h"
#include "platform/clock.h"

static void BM_EmitTextHeadless(benchmark::State& state) {
    setenv("DOOR_CONSOLE", "none", 1);
    std::vector<const char*> argv = {"bench", "door.cfg", "/tmp"};
    platform::use_virtual_clock({2026, 12, 22, 10, 0, 0, 0});
    init_modules(3, argv.data());
    std::string line = "\x1b[0;1;33mThe quick brown fox \x1b[0;36mjumps over the lazy dog, 0123456789.";
    std::size_t bytes = 0;
    for (auto _ : state) {
        emit_text(line);
        emit_text("\r\n");
        bytes += line.size() + 2;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_EmitTextHeadless);

BENCHMARK_MAIN();
