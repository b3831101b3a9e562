// The helpers that run per message or per listed file: MBF conversions,
// wildcard matching, number grouping, heap strings.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "support/numbers.h"
#include "support/paths.h"
#include "support/text.h"

// The mask keeps n between 0 and 16,777,215, the whole numbers that the 24-bit mantissa of an MBF
// single holds exactly.
static void mbf_single_round_trip(benchmark::State& state) {
    std::uint8_t b[4];
    std::int32_t n = 0;
    for (auto _ : state) {
        long_to_mbf_single(n++ & 0xFFFFFF, b);
        benchmark::DoNotOptimize(mbf_single_to_long(b));
    }
}
BENCHMARK(mbf_single_round_trip);

static void mbf_counter_add(benchmark::State& state) {
    std::uint8_t b[4];
    mbf_single_zero(b);
    for (auto _ : state) {
        mbf_single_add(b, 1);
        // b[3] is the exponent byte. It becomes 0x98 when the count reaches 8,388,608 (2 to the
        // 23rd), and the counter starts again from zero, still within exact whole numbers.
        if (b[3] > 0x97) mbf_single_zero(b);
        benchmark::DoNotOptimize(b);
    }
}
BENCHMARK(mbf_counter_add);

static void wildcard_typical(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(wildcard_match("*.ZIP", "pcb15doc.zip"));
        benchmark::DoNotOptimize(wildcard_match("PCB??DOC.*", "pcb15doc.zip"));
    }
}
BENCHMARK(wildcard_typical);

// Sixty "*?" pairs face a name of twelve characters, so a matcher that backtracks has a great many
// ways to share them out.
static void wildcard_worst(benchmark::State& state) {
    std::string p;
    for (int i = 0; i < 60; ++i) p += "*?";
    for (auto _ : state) benchmark::DoNotOptimize(wildcard_match(p, "ABCDEFGHIJKL"));
}
BENCHMARK(wildcard_worst);

static void commas(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(insert_commas("1234567890k"));
}
BENCHMARK(commas);

// One heap_string serves all passes, so from the second on savestr replaces a string already held;
// freestr releases the last one after the timing.
static void heap_strings(benchmark::State& state) {
    heap_string h;
    for (auto _ : state) {
        savestr(h, "C:\\PCB\\MAIN\\MSGS");
        appendstr(h, ".NDX");
        benchmark::DoNotOptimize(h.p);
    }
    freestr(h);
}
BENCHMARK(heap_strings);

BENCHMARK_MAIN();
