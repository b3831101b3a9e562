// The host files on a large generated system: PCBOARD.DAT read at start-up,
// PCBOARD.SYS read and written back, the caller's USERS record, and name
// lookups through a PCBNDX file of thousands of entries (the worst case is a
// name at the end of its index, or one that is not there).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <string>

#include "host/call.h"
#include "host/exchange.h"
#include "host/hostcfg.h"
#include "host/users.h"
#include "lifecycle/modules.h"
#include "platform/clock.h"
#include "platform/sstr.h"

namespace {

constexpr int system_users = 60000;

std::string program_dir() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    std::string self = n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string("./x");
    return self.substr(0, self.rfind('/'));
}

// One generated system for the whole run, entered as the current directory.
const std::string& system_dir() {
    static const std::string dir = [] {
        char tmpl[] = "/tmp/zandrel-bench-XXXXXX";
        if (!mkdtemp(tmpl)) std::abort();
        std::string cmd = program_dir() + "/pcbgen " + tmpl + " --logon 10:30 --users " +
                          std::to_string(system_users) + " --conferences 1 --messages 0 >/dev/null";
        if (std::system(cmd.c_str()) != 0) std::abort();
        if (chdir(tmpl) != 0) std::abort();
        setenv("DOOR_CONSOLE", "none", 1);
        // Removed on the way out; the name is kept apart from the string,
        // which is gone by then.
        static char made[sizeof tmpl];
        std::memcpy(made, tmpl, sizeof tmpl);
        std::atexit([] { std::error_code ec; std::filesystem::remove_all(made, ec); });
        return std::string(tmpl);
    }();
    return dir;
}

void start_door() {
    platform::use_virtual_clock({2026, 12, 22, 10, 30, 0, 0});
    const char* argv[] = {"zandrel", "DOOR.CFG", system_dir().c_str(), "-"};
    freestr(call.caller_log_name);  // the module start-up replaces the call state whole
    init_modules(4, argv);
}

void BM_read_host_config(benchmark::State& state) {
    start_door();
    for (auto _ : state) read_host_config();
}
BENCHMARK(BM_read_host_config);

void BM_exchange_read_and_write_back(benchmark::State& state) {
    start_door();
    for (auto _ : state) {
        read_exchange_record();
        write_exchange_record();
    }
}
BENCHMARK(BM_exchange_read_and_write_back);

void BM_load_and_save_caller(benchmark::State& state) {
    start_door();
    read_exchange_record();
    read_host_config();
    for (auto _ : state) {
        load_caller_user();
        save_caller_user();
    }
}
BENCHMARK(BM_load_and_save_caller);

// Names of generated callers: the 26 first names cycle, so each letter's
// index holds about system_users / 26 entries.
void lookup(benchmark::State& state, const std::string& name) {
    start_door();
    read_host_config();
    char buf[26];
    user_record r;
    for (auto _ : state) {
        std::memset(buf, ' ', 25);
        std::memcpy(buf, name.data(), name.size());
        find_user_by_name(buf, r);
        benchmark::DoNotOptimize(r);
    }
    state.counters["index_entries"] = system_users / 26.0;
}

// The ALICE callers in the order of their index file.
std::string alice_at(bool last) {
    std::string chosen;
    for (int n = 6; n <= system_users; n += 26) {
        std::string name = "ALICE CALLER " + std::to_string(n);
        if (chosen.empty() || (last ? name > chosen : name < chosen)) chosen = name;
    }
    return chosen;
}
void BM_find_user_first_entry(benchmark::State& state) { lookup(state, alice_at(false)); }
void BM_find_user_last_entry(benchmark::State& state) { lookup(state, alice_at(true)); }
void BM_find_user_missing(benchmark::State& state) { lookup(state, "ALICE NOBODY"); }
BENCHMARK(BM_find_user_first_entry);
BENCHMARK(BM_find_user_last_entry);
BENCHMARK(BM_find_user_missing);

}  // namespace

BENCHMARK_MAIN();
