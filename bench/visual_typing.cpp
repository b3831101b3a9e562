// The full-screen editor's work per key: a local caller types a long
// paragraph (every line wraps and the paragraph is reformatted as it grows),
// then moves over it page by page. Keys come from the local keyboard and
// time from the virtual clock, so only the editor's own work is measured.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/typed_text.h"
#include "host/call.h"
#include "host/exchange.h"
#include "host/hostcfg.h"
#include "lifecycle/modules.h"
#include "msgbase/message.h"
#include "msgbase/msgbase.h"
#include "msgentry/entry.h"
#include "msgentry/visual.h"
#include "platform/clock.h"
#include "platform/console/keyboard.h"
#include "platform/process.h"
#include "support/dates.h"

namespace {

using typed_text::paragraph;

void fresh_call() {
    static const char* const argv[] = {"zandrel", "DOOR.CFG", "/nonexistent", "-"};
    setenv("DOOR_CONSOLE", "none", 1);
    platform::use_virtual_clock({2026, 12, 22, 10, 30, 0, 0});
    freestr(call.caller_log_name);
    init_modules(4, argv);
    call.local_flag = true;
    hostcfg.keyboard_timeout = 1;
    exchange.rec.logon_minute.set(static_cast<std::uint16_t>(minutes_since_midnight()));
    exchange.rec.time_allowed.set(60);
    users.rec.page_length = 23;
    allocate_message_buffers();
    std::memset(msgbase.lines, 0, sizeof(message_line) * message_line_slots);
    msgbase.line_total = 1;
    entry.max_lines = 200;
    visual_init();
}

void run_keys(const std::string& keys) {
    platform::keyboard_push(reinterpret_cast<const std::uint8_t*>(keys.data()), keys.size());
    try {
        visual_edit();
    } catch (const platform::process_exit&) {
    }
}

// Local keys typed while the door is sending are kept in the 255-byte
// typeahead, so the paragraph goes in as runs of 200 keys, one editor
// session each (each one starts with a full redraw).
void BM_TypeParagraph(benchmark::State& state) {
    const std::string text = paragraph(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        fresh_call();
        state.ResumeTiming();
        for (std::size_t at = 0; at < text.size(); at += 200) run_keys(text.substr(at, 200) + "\x15");
        state.PauseTiming();
        state.counters["lines"] = msgbase.line_total;
        std::size_t chars = 0;
        for (int n = 1; n <= msgbase.line_total; ++n) chars += message_line_text(n).size();
        state.counters["chars"] = static_cast<double>(chars);
        state.counters["ended_by_logoff"] = call.logoff_pending;
        release_message_buffers();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TypeParagraph)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_PageThroughMessage(benchmark::State& state) {
    std::string keys;
    for (int i = 0; i < 20; ++i) keys += "\x12";  // page up to the top
    for (int i = 0; i < 200; ++i) keys += "\x18";  // then down line by line
    keys += "\x15";
    for (auto _ : state) {
        state.PauseTiming();
        fresh_call();
        for (int n = 1; n <= 200; ++n) set_message_line(n, paragraph(70));
        msgbase.line_total = 200;
        state.ResumeTiming();
        run_keys(keys);
        state.PauseTiming();
        state.counters["cursor_line"] = visual.cursor_line;
        release_message_buffers();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(keys.size()));
}
BENCHMARK(BM_PageThroughMessage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
