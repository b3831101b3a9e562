// Macro expansion speed: a typical display line with three macros and two
// colour codes, and a line with nothing to expand.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "host/call.h"
#include "host/exchange.h"
#include "host/users.h"
#include "io/macros.h"
#include "lifecycle/modules.h"
#include "platform/clock.h"
#include "platform/sstr.h"

namespace {

// The library may call a benchmark function several times while settling its iteration count, and
// both benchmarks come through here, so the flag keeps start-up to a single run.
void door_state() {
    static bool ready = false;
    if (ready) return;
    ready = true;
    setenv("DOOR_CONSOLE", "none", 1);
    platform::use_virtual_clock({2026, 12, 22, 10, 30, 0, 0});
    const char* argv[] = {"bench_macros", "door.cfg", "/tmp", "LOCAL"};
    init_modules(4, argv);
    // The caller's values are set after init_modules, because module start-up replaces the call
    // state.
    call.graphics_on = true;
    call.first_name_text = "ANN";
    users.full_name = "ANN CALLER";
    users.rec.last_date_on.set("261221");
    exchange.rec.minutes_left.set(45);
}

void expand_line(benchmark::State& state, const char* line) {
    door_state();
    const sstr original(line);
    for (auto _ : state) {
        // expand_macros works in place, so each iteration needs a fresh copy; otherwise the second
        // would find the macros already replaced. The copy is part of the measured time.
        sstr text = original;
        expand_macros(text);
        benchmark::DoNotOptimize(text);
    }
}

void BM_expand_typical_line(benchmark::State& state) {
    expand_line(state, "@X0EWelcome back, $FIRST$! You have @TIMELEFT@ minutes left, last on @LASTDATEON@.@X07");
}
BENCHMARK(BM_expand_typical_line);

void BM_expand_plain_line(benchmark::State& state) {
    expand_line(state, "The quick brown fox jumps over the lazy dog, forty-two times a day, every day.");
}
BENCHMARK(BM_expand_plain_line);

}  // namespace

BENCHMARK_MAIN();
