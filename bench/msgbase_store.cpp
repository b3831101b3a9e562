// Storing one message (lock, store, unlock) into an empty base and into a
// large one: the cost per message must not grow with the base. Each is
// measured with the save's syncs and without them, on this machine's disk
// (under /tmp) and on a tmpfs (/dev/shm), to weigh what the syncs cost.
//
// The large base holds 32 000 messages numbered 68 001 to 100 000 (64 001
// records, 8 MB): as many as the buffered record files can address, with
// room left for the messages the benchmark adds.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/door_base.h"
#include "host/hostcfg.h"
#include "lifecycle/modules.h"
#include "msgbase/msgbase.h"
#include "msgbase/store.h"
#include "msgentry/entry.h"
#include "platform/clock.h"
#include "platform/sstr.h"
#include "support/numbers.h"

namespace {

// A directory of the benchmark's own under root, removed at the end.
struct bench_root {
    std::string dir;
    explicit bench_root(const char* root) {
        std::string tmpl = std::string(root) + "/zandrel-bench-XXXXXX";
        if (!mkdtemp(tmpl.data())) std::abort();
        dir = tmpl;
    }
    ~bench_root() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

const std::string& bench_dir(bool tmpfs) {
    if (tmpfs) {
        static bench_root shm("/dev/shm");
        return shm.dir;
    }
    static bench_root disk("/tmp");
    return disk.dir;
}

void store_one() {
    door_bench::fill_comment();
    if (lock_message_base() != BASE_OK) std::abort();
    store_message();
    unlock_message_base();
    benchmark::DoNotOptimize(msgbase.header_record_number);
    if (msgbase.header_record_number < 0) std::abort();
}

// Arguments: messages already in the base, syncs (1) or none (0), the
// base on the disk (0) or on tmpfs (1).
void store_messages(benchmark::State& state) {
    std::int32_t messages = static_cast<std::int32_t>(state.range(0));
    base_save_syncs = state.range(1) != 0;
    if (state.range(2) && !std::filesystem::is_directory("/dev/shm")) {
        state.SkipWithError("no tmpfs at /dev/shm");
        return;
    }
    setenv("DOOR_CONSOLE", "none", 1);
    const std::string& dir = bench_dir(state.range(2) != 0);
    std::string path = door_bench::make_base(dir, messages, 100000);
    door_bench::open_door_base(dir, path);
    hostcfg.lock_retry_count = 0;
    for (auto _ : state) store_one();
    close_message_files();
    release_message_buffers();
    base_save_syncs = true;
    state.SetLabel(std::string(state.range(2) ? "tmpfs" : "disk") + (state.range(1) ? ", synced" : ", no syncs"));
}

}  // namespace

BENCHMARK(store_messages)
    ->ArgNames({"messages", "syncs", "tmpfs"})
    ->ArgsProduct({{0, 32000}, {1, 0}, {0, 1}})
    ->Iterations(500)
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
