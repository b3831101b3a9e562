// Whole calls of the door binary and what becomes of the caller's keys on
// the way in: a byte that the line's own rule turns into a NUL (the
// seven-bit cut) never starts a doorway key pair; the Ctrl-K and Ctrl-S of
// a caller whose socket takes everything at once act within a bounded
// amount of output.
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <functional>
#include <vector>

#include "tests/e2e/call_harness.h"
#include "tests/e2e/comment_caller.h"
#include "tests/msgbase/base_layout.h"

namespace {

using namespace call_testing;
using testing_support::read_file;

TEST(caller_keys_call, a_byte_the_seven_bit_cut_makes_a_nul_is_no_doorway_pair) {
    for (const char* driver : {"BIOS", "INTERNAL"}) {
        SCOPED_TRACE(driver);
        remote_system sys("--messages 41 --logon 12:00");
        sys.door_config(driver, "NEWS", "M");
        sys.exchange_bytes(11, "7");  // graphics: seven-bit
        remote_call call(sys, brisk);
        comment_caller caller(call, "X\x80" "CD", {"S\r", "A\r"});
        double until = wall_seconds() + 30;
        while (wall_seconds() < until && caller.step()) {
        }
        EXPECT_EQ(call.exit_code(), 0) << call.received;
        EXPECT_NE(call.received.find("Comment Left: Main Board # 42"), std::string::npos) << call.received;
        layout::base b = layout::read_base(sys.file("MSG0"), sys.file("MSG0.NDX"));
        ASSERT_EQ(b.high, 42);
        layout::message m = layout::read_message(sys.file("MSG0"), b.index.back() - 1);
        EXPECT_EQ(m.subject.substr(0, m.subject.find_last_not_of(' ') + 1), "XCD");
    }
}

// What a socket that takes everything at once may still carry after the
// caller's key has arrived.
constexpr std::size_t key_bound = 256 * 1024;

// A system whose display file is `megabytes` of plain lines, shown without
// "More:" by the UART driver.
void long_display(remote_system& sys, int megabytes) {
    std::string lines;
    for (int i = 1; lines.size() < std::size_t(megabytes) << 20; ++i) lines += "line " + std::to_string(i) + " of a long display\r\n";
    testing_support::write_file(sys.file("HUGE"), lines);
    sys.caller_page_length(0);
    sys.door_config("INTERNAL", "HUGE", "");
}

// Reads everything the door sends, as fast as it comes, until `stop` says
// so or nothing has come for `quiet_ms` (or the door let go of the line).
void read_at_full_speed(remote_call& call, int quiet_ms, const std::function<bool()>& stop) {
    double until = wall_seconds() + 60;
    while (!stop() && wall_seconds() < until) {
        std::size_t before = call.received.size();
        if (!call.read_some(quiet_ms)) return;
        if (call.received.size() == before) return;
    }
}

const struct {
    caller_line over;
    const char* what;
} fast_sockets[] = {{caller_line::socket, "Unix socket"}, {caller_line::tcp, "TCP over loopback"}};

TEST(caller_keys_call, ctrl_k_ends_a_display_within_a_bounded_output_on_a_socket_drained_at_full_speed) {
    for (const auto& c : fast_sockets) {
        SCOPED_TRACE(c.what);
        remote_system sys;
        long_display(sys, 24);
        remote_call call(sys, "", {}, "", "-", c.over);
        ASSERT_GT(call.pid, 0);
        read_at_full_speed(call, 10000, [&] { return call.received.size() >= 64 * 1024; });
        std::size_t at_key = call.received.size();
        call.types("\x0B");
        read_at_full_speed(call, 10000, [&] { return call.received.find("^K", at_key) != std::string::npos; });
        std::size_t caret = call.received.find("^K", at_key);
        EXPECT_NE(caret, std::string::npos);
        EXPECT_EQ(call.exit_code(), 0);
        std::size_t after = (caret == std::string::npos ? call.received.size() : caret) - at_key;
        EXPECT_LE(after, key_bound);
        std::printf("%s: %zu bytes after Ctrl-K\n", c.what, after);
    }
}

TEST(caller_keys_call, ctrl_s_pauses_a_display_within_a_bounded_output_on_a_socket_drained_at_full_speed) {
    for (const auto& c : fast_sockets) {
        SCOPED_TRACE(c.what);
        remote_system sys;
        long_display(sys, 24);
        remote_call call(sys, "", {}, "", "-", c.over);
        ASSERT_GT(call.pid, 0);
        read_at_full_speed(call, 10000, [&] { return call.received.size() >= 64 * 1024; });
        std::size_t at_key = call.received.size();
        call.types("\x13");
        // Paused: the output stops (nothing more for half a second).
        read_at_full_speed(call, 500, [] { return false; });
        std::size_t after = call.received.size() - at_key;
        EXPECT_LE(after, key_bound);
        std::printf("%s: %zu bytes after Ctrl-S\n", c.what, after);
        // Any key goes on (and is itself dropped), Ctrl-K then ends it.
        std::size_t paused_at = call.received.size();
        call.types(" ");
        read_at_full_speed(call, 10000, [&] { return call.received.size() >= paused_at + 64 * 1024; });
        EXPECT_GE(call.received.size(), paused_at + 64 * 1024);
        call.types("\x0B");
        EXPECT_EQ(call.exit_code(), 0);
        EXPECT_NE(call.received.find("^K", paused_at), std::string::npos);
    }
}

}  // namespace
