// What one typed key costs on the caller's line: the bytes the door sends
// for it and the writes those bytes take, in the line editor and in the
// full-screen editor. A remote caller with ANSI graphics sits on a
// socketpair behind the UART driver and types a paragraph one key at a
// time, each key only once the door waits for it again (as a person types),
// so nothing is coalesced that a real caller would see apart. Time is the
// virtual clock; the figures are counts, the same on every machine.
//
//   build/bench_caller_keys
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/typed_text.h"
#include "host/call.h"
#include "host/exchange.h"
#include "host/hostcfg.h"
#include "io/between_keys.h"
#include "io/serial.h"
#include "lifecycle/modules.h"
#include "msgbase/message.h"
#include "msgbase/msgbase.h"
#include "msgentry/entry.h"
#include "msgentry/line_editor.h"
#include "msgentry/visual.h"
#include "platform/clock.h"
#include "platform/line/line.h"
#include "platform/process.h"
#include "support/dates.h"

namespace {

using typed_text::paragraph;

// The caller: keys to type, and what has come back.
struct typist {
    int door_fd = -1;
    int peer = -1;
    std::vector<std::string> keys;
    std::size_t next = 0;
    std::size_t measured_keys = 0;  // keys[0 .. measured_keys) are counted
    std::uint64_t bytes = 0;
    std::uint64_t bytes_at_start = 0, bytes_at_end = 0;
    std::uint64_t writes_at_start = 0, writes_at_end = 0;
};
typist caller;

void drain() {
    char buf[8192];
    for (;;) {
        int waiting = 0;
        if (ioctl(caller.peer, FIONREAD, &waiting) != 0 || waiting <= 0) return;
        ssize_t n = read(caller.peer, buf, sizeof buf);
        if (n <= 0) return;
        caller.bytes += static_cast<std::uint64_t>(n);
    }
}

// The door waits for a key: once the previous one is used up, the next goes.
void next_key(std::uint8_t) {
    platform::line_flush();
    drain();
    int unread = 0;
    ioctl(caller.door_fd, FIONREAD, &unread);
    if (unread > 0 || platform::line_available() > 0 || serial.receive.count > 0) return;
    if (caller.next >= caller.keys.size()) return;
    if (caller.next == 0) {
        caller.bytes_at_start = caller.bytes;
        caller.writes_at_start = platform::line_write_count();
    }
    if (caller.next == caller.measured_keys) {
        caller.bytes_at_end = caller.bytes;
        caller.writes_at_end = platform::line_write_count();
    }
    const std::string& k = caller.keys[caller.next++];
    if (write(caller.peer, k.data(), k.size()) != static_cast<ssize_t>(k.size())) std::abort();
}

void fresh_call(bool visual_editor) {
    static const char* const argv[] = {"zandrel", "DOOR.CFG", "/nonexistent", "-"};
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) std::abort();
    caller = typist{};
    caller.door_fd = sv[0];
    caller.peer = sv[1];
    setenv("DOOR_CONSOLE", "none", 1);
    setenv("DOOR_COM1", ("fd:" + std::to_string(sv[0])).c_str(), 1);
    platform::use_virtual_clock({2026, 12, 22, 10, 30, 0, 0});
    freestr(call.caller_log_name);
    init_modules(4, argv);
    call.local_flag = false;
    call.graphics_on = true;
    hostcfg.default_colour = "0;37";  // what pcbgen's PCBOARD.DAT gives
    hostcfg.keyboard_timeout = 1;
    exchange.rec.display_on.set(" 0");
    exchange.rec.logon_minute.set(static_cast<std::uint16_t>(minutes_since_midnight()));
    exchange.rec.time_allowed.set(60);
    users.rec.page_length = 23;
    serial.port_number = 1;
    serial.bios_driver = false;
    com_open();
    allocate_message_buffers();
    std::memset(msgbase.lines, 0, sizeof(message_line) * message_line_slots);
    msgbase.line_total = 1;
    entry.max_lines = 99;
    visual_init();
    add_between_key_check(EACH_TURN, next_key);
    (void)visual_editor;
}

void end_call() {
    com_close();
    serial_init();
    release_message_buffers();
    close(caller.door_fd);
    close(caller.peer);
}

void report(benchmark::State& state, std::size_t typed) {
    double keys = static_cast<double>(typed);
    state.counters["bytes_per_key"] = static_cast<double>(caller.bytes_at_end - caller.bytes_at_start) / keys;
    state.counters["writes_per_key"] =
        static_cast<double>(caller.writes_at_end - caller.writes_at_start) / keys;
}

void run_editor(bool visual_editor) {
    try {
        if (visual_editor)
            visual_edit();
        else
            enter_lines();
    } catch (const platform::process_exit&) {
    }
}

// A paragraph typed into an editor: every line wraps once it passes the
// right margin. The keys that end the editor are not counted.
void typing(benchmark::State& state, bool visual_editor) {
    const std::string text = paragraph(600);
    for (auto _ : state) {
        state.PauseTiming();
        fresh_call(visual_editor);
        for (char c : text) caller.keys.emplace_back(1, c);
        caller.measured_keys = caller.keys.size();
        if (visual_editor) {
            caller.keys.emplace_back("\x15");
        } else {
            caller.keys.emplace_back("\r");
            caller.keys.emplace_back("\r");
        }
        state.ResumeTiming();
        run_editor(visual_editor);
        state.PauseTiming();
        report(state, text.size());
        state.counters["lines"] = msgbase.line_total;
        end_call();
        state.ResumeTiming();
    }
}

void BM_LineEditorTyping(benchmark::State& state) { typing(state, false); }
void BM_VisualEditorTyping(benchmark::State& state) { typing(state, true); }

BENCHMARK(BM_LineEditorTyping)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VisualEditorTyping)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
