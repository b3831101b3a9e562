// Whole remote calls of the door: a caller on a socketpair sees the banner
// and the display file in colour, and the call ends as it should on a
// keyboard time-out, a carrier loss and a used-up time limit, with the
// caller log and PCBOARD.SYS telling the host what happened.
#include <gtest/gtest.h>

#include <string>

#include "platform/sstr.h"
#include "tests/e2e/call_harness.h"

namespace {

using namespace call_testing;
using testing_support::read_file;

// The first letter of the driver line picks the line driver: I and H the
// direct UART driver, anything else the BIOS service.
const char* const drivers[] = {"BIOS", "HOST", "INTERNAL"};

// The caller logged on at 12:00; the door's clock starts at 12:05.
constexpr const char* five_past = "@2026-12-22 12:05:00";
// The same, with the clock running sixty times as fast: a minute of waiting
// passes in a second.
constexpr const char* five_past_fast = "@2026-12-22 12:05:00 x60";
// Twenty times as fast: every second of a minute's wait still comes round
// on a busy machine (one twentieth of a second each), and the minute passes
// in three.
constexpr const char* five_past_steady = "@2026-12-22 12:05:00 x20";
// Ten times as fast: the hang-up's five seconds pass in half a second while
// the minute of the clock stays put for the few seconds a call takes.
constexpr const char* five_past_brisk = "@2026-12-22 12:05:00 x10";

// Bytes 9 to 127 of PCBOARD.SYS are the caller block a logoff blanks; the
// rest is given back as read.
void expect_caller_block_blanked(const std::string& before, const std::string& after) {
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(after.substr(9, 119), std::string(119, ' '));
    EXPECT_EQ(after.substr(0, 9), before.substr(0, 9));
    EXPECT_EQ(after.substr(128), before.substr(128));
}

TEST(remote_call, graphics_caller_sees_banner_and_display_file_in_colour) {
    for (const char* driver : drivers) {
        SCOPED_TRACE(driver);
        remote_system sys("--logon 12:00");
        sys.door_config(driver, "NEWS", "");
        const std::string exchange = sys.exchange();
        const std::string users = read_file(sys.file("USERS"));

        remote_call call(sys, five_past);
        ASSERT_GT(call.pid, 0);
        EXPECT_EQ(call.exit_code(), 0) << read_file(sys.file("door.out"));

        // The banner, its colours changing inside the words, and the CP437
        // infinity sign passed unchanged.
        EXPECT_NE(call.received.find("\x1b[0;34mThe Z\x1b[0;1;34mandre\x1b[0;1ml Messag\x1b[0;1;34me D\x1b[0;34moor v1.0"),
                  std::string::npos)
            << call.received;
        EXPECT_NE(call.received.find(" \x1b[0;1;33m\xEC "), std::string::npos);
        // A graphics caller gets the graphics display file, macros filled in.
        EXPECT_NE(call.received.find("\x1b[0;1;44m  Welcome to Zandrel Demo BBS  "), std::string::npos);
        EXPECT_NE(call.received.find("Hello \x1b[0;1mJOHN\x1b[0;1;33m, you are calling from "), std::string::npos);
        EXPECT_NE(call.received.find("Time left:\x1b[0m 55 minutes"), std::string::npos);
        EXPECT_NE(call.received.find("12-22-26 12:05, your security level is 20\r\n"), std::string::npos);
        EXPECT_TRUE(call.line_closed);

        // PCBOARD.SYS comes back as it was, but for the minutes left, which
        // the call brought up to date; USERS is left alone.
        std::string after = sys.exchange();
        ASSERT_EQ(after.size(), exchange.size());
        EXPECT_EQ(le16_at(after, 109), 55);
        EXPECT_EQ(after.substr(0, 109), exchange.substr(0, 109));
        EXPECT_EQ(after.substr(111), exchange.substr(111));
        EXPECT_EQ(read_file(sys.file("USERS")), users);
        EXPECT_EQ(read_file(sys.file("CALLER")), "");
    }
}

TEST(remote_call, caller_without_graphics_gets_plain_text) {
    remote_system sys("--logon 12:00");
    sys.exchange_bytes(11, "N");
    sys.door_config("HOST", "NEWS", "");
    remote_call call(sys, five_past);
    EXPECT_EQ(call.exit_code(), 0) << read_file(sys.file("door.out"));
    EXPECT_NE(call.received.find("The Zandrel Message Door v1.0"), std::string::npos) << call.received;
    EXPECT_NE(call.received.find("Welcome to Zandrel Demo BBS, JOHN DOE!\r\n"), std::string::npos);
    EXPECT_EQ(call.received.find('\x1b'), std::string::npos);
}

// A caller who never pauses (a page length of 0, or the run mode that turns
// page breaks off) gets a long display file to its last line.
TEST(remote_call, caller_without_page_breaks_sees_a_long_display_file_to_its_end) {
    struct row {
        std::uint8_t page_length;
        const char* run_mode;
    };
    for (const row& r : {row{0, "-"}, row{23, "-G"}}) {
        SCOPED_TRACE(std::to_string(r.page_length) + " " + r.run_mode);
        remote_system sys("--logon 12:00");
        std::string lines;
        for (int i = 1; i <= 2500; ++i) lines += "@X0B" + std::to_string(i) + "@X07 of 2500 lines\r\n";
        testing_support::write_file(sys.file("HUGE"), lines);
        sys.caller_page_length(r.page_length);
        sys.door_config("INTERNAL", "HUGE", "");

        remote_call call(sys, five_past, {}, "", r.run_mode);
        EXPECT_EQ(call.exit_code(), 0) << read_file(sys.file("door.out"));
        EXPECT_NE(call.received.find("\x1b[0;1;36m2500\x1b[0m of 2500 lines\r\n"), std::string::npos)
            << call.received.substr(call.received.size() > 300 ? call.received.size() - 300 : 0);
        EXPECT_EQ(call.received.find("More:"), std::string::npos);
        EXPECT_EQ(call.received.find("^K"), std::string::npos);
    }
}

// The caller hangs up while a long display is still going out: the door
// notices, stops, logs the caller off and ends normally.
TEST(remote_call, carrier_lost_during_a_display_logs_the_caller_off) {
    for (const char* driver : drivers) {
        SCOPED_TRACE(driver);
        remote_system sys("--logon 12:00");
        std::string lines;
        for (int i = 1; i <= 20000; ++i) lines += "@X0B" + std::to_string(i) + "@X07 of many lines\r\n";
        testing_support::write_file(sys.file("HUGE"), lines);
        sys.caller_page_length(0);
        sys.door_config(driver, "HUGE", "");
        const std::string exchange = sys.exchange();
        remote_call call(sys, five_past_fast);
        ASSERT_TRUE(call.wait_for("100\x1b[0m of many"));
        call.hangs_up();
        EXPECT_EQ(call.exit_code(), 0) << read_file(sys.file("door.out"));
        std::string log = sys.caller_log();
        EXPECT_EQ(log.find(log_line("      Carrier Lost ...")), 0u) << log;
        EXPECT_NE(log.find(" JOHN DOE Off Abnormally"), std::string::npos) << log;
        expect_caller_block_blanked(exchange, sys.exchange());
    }
}

// A More: prompt that nobody answers: warning beeps through the last minute,
// then the keyboard time-out logs the caller off.
TEST(remote_call, unanswered_prompt_ends_with_keyboard_time_expired) {
    for (const char* driver : {"BIOS", "INTERNAL"}) {
        SCOPED_TRACE(driver);
        remote_system sys("--logon 12:00");
        sys.host_line(89, "1");
        sys.door_config(driver, "LONGNEWS", "");
        const std::string exchange = sys.exchange();

        double started = wall_seconds();
        remote_call call(sys, five_past_steady);
        ASSERT_TRUE(call.wait_for("More:")) << call.received;
        std::size_t prompt = call.received.size();
        EXPECT_EQ(call.exit_code(), 0) << read_file(sys.file("door.out"));
        EXPECT_LT(wall_seconds() - started, 15.0);

        std::string after_prompt = call.received.substr(prompt);
        EXPECT_NE(after_prompt.find("Keyboard Time Expired!"), std::string::npos) << after_prompt;
        // Beeps at seconds 2, 30, 55 and 58: all inside the last 90 seconds.
        std::size_t bells = 0;
        for (char c : after_prompt.substr(0, after_prompt.find("Keyboard Time Expired!"))) bells += c == '\x07';
        EXPECT_EQ(bells, 4u);
        // The caller is logged off: minutes, the abnormal logoff, the
        // separator; PCBOARD.SYS blanked.
        std::string log = sys.caller_log();
        EXPECT_NE(log.find(log_line("      Keyboard Time Expired!")), std::string::npos) << log;
        EXPECT_NE(log.find(log_line("12-22-26 (12:06)  JOHN DOE Off Abnormally")), std::string::npos) << log;
        expect_caller_block_blanked(exchange, sys.exchange());
    }
}

// The caller hangs up at a prompt: the carrier loss is logged, the caller is
// logged off and the door ends normally.
TEST(remote_call, carrier_lost_at_prompt_logs_the_caller_off) {
    for (const char* driver : drivers) {
        SCOPED_TRACE(driver);
        remote_system sys("--logon 12:00");
        sys.door_config(driver, "LONGNEWS", "");
        const std::string exchange = sys.exchange();
        const std::string before = sys.user_record(2);

        remote_call call(sys, five_past_fast);
        ASSERT_TRUE(call.wait_for("More:")) << call.received;
        call.hangs_up();
        EXPECT_EQ(call.exit_code(), 0) << read_file(sys.file("door.out"));

        std::string log = sys.caller_log();
        std::size_t lost = log.find(log_line("      Carrier Lost ..."));
        EXPECT_NE(lost, std::string::npos) << log;
        EXPECT_EQ(log.find("      Minutes Used: ", lost), lost + 64) << log;
        EXPECT_NE(log.find(" JOHN DOE Off Abnormally"), std::string::npos) << log;
        EXPECT_NE(log.find(log_line(std::string(62, '*'))), std::string::npos);
        EXPECT_EQ(read_file(sys.file("$door.err")), "");
        expect_caller_block_blanked(exchange, sys.exchange());
        // The logoff processing brought the caller's dates up to date.
        std::string rec = sys.user_record(2);
        EXPECT_EQ(rec.substr(87, 6), "261222");
        EXPECT_EQ(rec.substr(93, 5), "12:00");
    }
}

// A caller whose time ran out before the first prompt is logged off there.
// The answers at "More:": N stops the listing, NS shows the rest without
// stopping, Enter the next page; what the caller typed ahead is taken too.
TEST(remote_call, answers_at_more_prompt) {
    struct row {
        const char* answers;
        bool reaches_end;
        int prompts;
    };
    const row rows[] = {
        {"N\r", false, 1},
        {"NS\r", true, 1},
        {"\r\r\r", true, 3},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.answers);
        remote_system sys("--logon 12:00");
        sys.door_config("INTERNAL", "LONGNEWS", "");
        remote_call call(sys, five_past);
        ASSERT_TRUE(call.wait_for("More:")) << call.received;
        call.types(r.answers);
        EXPECT_EQ(call.exit_code(), 0) << read_file(sys.file("door.out"));
        EXPECT_EQ(call.received.find("75\x1b[0m  The quick brown fox") != std::string::npos, r.reaches_end)
            << call.received;
        int prompts = 0;
        for (std::size_t at = 0; (at = call.received.find("More:", at)) != std::string::npos; ++at) ++prompts;
        EXPECT_EQ(prompts, r.prompts);
        EXPECT_EQ(sys.caller_log(), "");
    }
}

// A telnet line: the client's option negotiation is no key, CR NUL is one
// Enter, and a byte FFh in a display file goes out doubled.
TEST(remote_call, telnet_line_takes_commands_out_of_the_keys) {
    for (const char* driver : {"BIOS", "INTERNAL"}) {
        SCOPED_TRACE(driver);
        remote_system sys("--logon 12:00");
        std::string lines = "Nonbreaking\xFFspace\r\n";
        for (int i = 1; i <= 40; ++i) lines += "line " + std::to_string(i) + "\r\n";
        testing_support::write_file(sys.file("TELNET"), lines);
        sys.door_config(driver, "TELNET", "");
        remote_call call(sys, five_past, {{"DOOR_COM1", "fd:3,telnet"}});
        ASSERT_TRUE(call.wait_for("More:")) << call.received;
        call.types("\xFF\xFB\x01\xFF\xFD\x03N");
        call.types("S\r");
        call.types(std::string(1, '\0'));
        EXPECT_EQ(call.exit_code(), 0) << read_file(sys.file("door.out"));
        EXPECT_NE(call.received.find("Nonbreaking\xFF\xFFspace\r\n"), std::string::npos) << call.received;
        EXPECT_NE(call.received.find("line 40\r\n"), std::string::npos) << call.received;
        EXPECT_EQ(call.received.find("More:", call.received.find("More:") + 1), std::string::npos);
    }
}

TEST(remote_call, used_up_time_ends_the_call_with_time_limit_exceeded) {
    for (const char* driver : {"BIOS", "HOST"}) {
        SCOPED_TRACE(driver);
        remote_system sys("--logon 10:00");  // 60 minutes allowed, 125 used
        sys.door_config(driver, "LONGNEWS", "");
        const std::string exchange = sys.exchange();

        remote_call call(sys, five_past_brisk);
        EXPECT_EQ(call.exit_code(), 0) << read_file(sys.file("door.out"));
        EXPECT_NE(call.received.find("Time Limit Exceeded!"), std::string::npos) << call.received;
        std::string log = sys.caller_log();
        EXPECT_NE(log.find(log_line("      Time Limit Exceeded!")), std::string::npos) << log;
        EXPECT_NE(log.find(log_line("      Minutes Used: 126")), std::string::npos) << log;
        EXPECT_NE(log.find(log_line("12-22-26 (12:05)  JOHN DOE Off Abnormally")), std::string::npos) << log;
        expect_caller_block_blanked(exchange, sys.exchange());
    }
}

}  // namespace
