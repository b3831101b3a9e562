// Whole calls that press on the caller's line: a caller who stops reading
// in the middle of a display, one who types megabytes without reading, and
// a whole message pasted at once into either editor over a socket and over
// a pty. The door neither hangs nor loses a typed byte.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "tests/e2e/call_harness.h"

namespace {

using namespace call_testing;
using testing_support::read_file;

const char* const drivers[] = {"BIOS", "INTERNAL"};

// The caller logged on at 12:00; the door's clock starts at 12:05 and runs
// sixty times as fast: the minute of the keyboard time-out passes in one.
constexpr const char* five_past_fast = "@2026-12-22 12:05:00 x60";

// A display far longer than the line and the socket hold, and a caller who
// never pauses at "More:"; the keyboard time-out is one minute.
void long_display(remote_system& sys, const char* driver) {
    std::string lines;
    for (int i = 1; i <= 40000; ++i) lines += "@X0B" + std::to_string(i) + "@X07 of a display nobody reads\r\n";
    testing_support::write_file(sys.file("HUGE"), lines);
    sys.caller_page_length(0);
    sys.host_line(89, "1");
    sys.door_config(driver, "HUGE", "");
}

// What a hang-up leaves: the caller logged off abnormally with the cause
// named, the caller block of PCBOARD.SYS blanked, the USERS record written.
void expect_hang_up(const remote_system& sys, const std::string& exchange_before, const std::string& users_before) {
    std::string log = sys.caller_log();
    EXPECT_EQ(log.find(log_line("      Carrier Lost ... (caller took no output)")), 0u) << log;
    EXPECT_NE(log.find(" JOHN DOE Off Abnormally"), std::string::npos) << log;
    std::string after = sys.exchange();
    ASSERT_EQ(after.size(), exchange_before.size());
    EXPECT_EQ(after.substr(9, 119), std::string(119, ' '));
    EXPECT_NE(read_file(sys.file("USERS")), users_before) << "the caller's record was written back";
}

// A call to a caller who never reads a byte of the long display, through
// each driver: the door hangs up after the keyboard time-out (one minute of
// the door's clock is a second here; the hang-up's own waits add a little).
// With `typing`, the caller sends 20 MB of keys meanwhile, as fast as the
// line lets them go, never a byte read: flow control holds the typist back,
// and once the door gives the caller up, it reads and drops the rest.
void expect_hung_up_after_the_keyboard_time_out(bool typing) {
    for (const char* driver : drivers) {
        SCOPED_TRACE(driver);
        remote_system sys("--logon 12:00");
        long_display(sys, driver);
        const std::string exchange = sys.exchange();
        const std::string users = read_file(sys.file("USERS"));
        double start = wall_seconds();
        remote_call call(sys, five_past_fast);
        ASSERT_GT(call.pid, 0);
        std::atomic<bool> stop{false};
        std::atomic<std::size_t> sent{0};
        std::thread typist;
        if (typing) {
            typist = std::thread([&] {
                const std::string keys(65536, 'k');
                while (!stop && sent < (20u << 20)) {
                    pollfd p{call.peer, POLLOUT, 0};
                    if (poll(&p, 1, 20) <= 0) continue;
                    ssize_t n = send(call.peer, keys.data(), keys.size(), MSG_DONTWAIT);
                    if (n > 0) sent += static_cast<std::size_t>(n);
                    else if (n < 0 && errno != EAGAIN) break;
                }
            });
        }
        int code = call.exit_code_unread(20);
        stop = true;
        if (typist.joinable()) typist.join();
        EXPECT_EQ(code, 0) << read_file(sys.file("door.out"));
        EXPECT_LT(wall_seconds() - start, 10.0);
        if (typing) {
            EXPECT_GT(sent.load(), 0u);
        }
        expect_hang_up(sys, exchange, users);
    }
}

}  // namespace

TEST(caller_line, a_caller_who_stops_reading_during_a_display_is_hung_up_after_the_keyboard_time_out) {
    expect_hung_up_after_the_keyboard_time_out(false);
}

TEST(caller_line, a_caller_who_types_megabytes_without_reading_is_hung_up_after_the_keyboard_time_out) {
    expect_hung_up_after_the_keyboard_time_out(true);
}

namespace {

// The 99 lines of 72 characters a message holds at most (PCBOARD.DAT line
// 109 of the generated system), each different.
std::vector<std::string> full_message() {
    std::vector<std::string> lines;
    for (int i = 1; i <= 99; ++i) {
        std::string l = "Line " + std::to_string(i) + " of the pasted text";
        for (int k = 0; l.size() < 72; ++k) l += static_cast<char>(k % 9 == 8 ? ' ' : 'a' + (i + k) % 26);
        l.back() = 'z';
        lines.push_back(l);
    }
    return lines;
}

// Takes the comment from the subject to "Comment Left" with the text
// pasted in one piece into the chosen editor; the stored text block.
std::string paste_a_comment(const char* driver, caller_line over, bool visual) {
    remote_system sys;
    sys.door_config(driver, "NEWS", "M");
    const std::size_t base_before = read_file(sys.file("MSG0")).size();
    remote_call call(sys, "", {}, "", "-", over);
    if (call.pid <= 0) return "no call";
    while (!call.wait_for("Subject:")) {
        if (call.received.find("More:") == std::string::npos || call.line_closed) return "no subject prompt";
        call.types("\r");
        call.received.clear();
    }
    call.types("Pasted\r");
    if (!call.wait_for("Use Visual Editor:?")) return "no editor question";
    call.types(visual ? "Y\r" : "N\r");
    std::string paste;
    const auto lines = full_message();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        paste += lines[i];
        // The full-screen editor has no line after the last to move to.
        if (!visual || i + 1 < lines.size()) paste += "\r";
    }
    if (visual) paste += "\x15";  // Ctrl-U leaves the editor
    if (!call.pastes(paste)) return "the door stopped taking the paste";
    if (!call.wait_for("Message Entry Command?")) return "no command prompt";
    call.types("S\r");
    if (!call.wait_for("Comment Left: Main Board")) return "not saved";
    if (call.exit_code() != 0) return "bad exit";
    std::string base = read_file(sys.file("MSG0"));
    return base.size() > base_before + 128 ? base.substr(base_before + 128) : "no text";
}

void expect_every_line(const std::string& text) {
    std::string expected;
    for (const auto& l : full_message()) expected += l + "\xE3";
    ASSERT_GE(text.size(), expected.size()) << text.substr(0, 200);
    EXPECT_EQ(text.substr(0, expected.size()), expected);
}

// A whole message pasted into the chosen editor through each driver, over a
// socket and over a pty.
void expect_pasted_whole(bool visual) {
    struct row {
        const char* driver;
        caller_line over;
        const char* name;
    };
    for (const row& r : {row{"INTERNAL", caller_line::socket, "socket"}, row{"INTERNAL", caller_line::pty, "pty"},
                         row{"BIOS", caller_line::socket, "socket"}, row{"BIOS", caller_line::pty, "pty"}}) {
        SCOPED_TRACE(std::string(r.driver) + " over a " + r.name);
        expect_every_line(paste_a_comment(r.driver, r.over, visual));
    }
}

}  // namespace

TEST(caller_line, a_whole_message_pasted_into_the_line_editor_arrives_whole) { expect_pasted_whole(false); }

TEST(caller_line, a_whole_message_pasted_into_the_full_screen_editor_arrives_whole) { expect_pasted_whole(true); }
