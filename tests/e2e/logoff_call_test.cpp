// Whole calls with the options line "G": the call-back notice, then the
// logoff the door does itself: the logoff screen, the caller-log lines, the
// caller's dates and minutes in USERS, PCBOARD.SYS blanked, the line hung up.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "platform/sstr.h"
#include "tests/e2e/call_harness.h"
#include "tests/e2e/comment_caller.h"

namespace {

using namespace call_testing;
using testing_support::file_exists;
using testing_support::read_file;

// The caller logged on at 12:00 (pcbgen --logon); the door's clock starts at
// 12:05 and runs ten times as fast, so the hang-up's wait is short and the
// call ends inside the minute: six minutes counting the current one.
constexpr const char* five_past_brisk = "@2026-12-22 12:05:00 x10";

const std::string separator(62, '*');

void expect_caller_block_blanked(const std::string& before, const std::string& after) {
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(after.substr(9, 119), std::string(119, ' '));
    EXPECT_EQ(after.substr(0, 9), before.substr(0, 9));
    EXPECT_EQ(after.substr(128), before.substr(128));
}

TEST(logoff_call, call_back_option_logs_the_caller_off_automatically) {
    for (const char* driver : {"BIOS", "INTERNAL"}) {
        SCOPED_TRACE(driver);
        remote_system sys("--logon 12:00");
        sys.door_config(driver, "NEWS", "G");
        const std::string exchange = sys.exchange();
        const std::string users = read_file(sys.file("USERS"));

        remote_call call(sys, five_past_brisk);
        ASSERT_GT(call.pid, 0);
        EXPECT_EQ(call.exit_code(), 0) << read_file(sys.file("door.out"));

        // What the caller sees, in order: the display file, the call-back
        // notice in light blue, the logoff screen, the minutes in white.
        const std::string& got = call.received;
        std::size_t news = got.find("Welcome to Zandrel Demo BBS");
        std::size_t back = got.find("\x1b[0;1;34mCall Back in 24 hours to check your access...\r\n");
        std::size_t bye = got.find("Thank you for calling Zandrel Demo BBS, JOHN!");
        std::size_t used = got.find("Minutes Used: 6");
        ASSERT_NE(news, std::string::npos) << got;
        ASSERT_NE(back, std::string::npos) << got;
        ASSERT_NE(bye, std::string::npos) << got;
        ASSERT_NE(used, std::string::npos) << got;
        EXPECT_LT(news, back);
        EXPECT_LT(back, bye);
        EXPECT_LT(bye, used);
        // A semicolon in the first column of the logoff screen shows as a blank.
        EXPECT_NE(got.find("\r\n  Lines beginning with a semicolon show with a blank first column.\r\n", bye),
                  std::string::npos)
            << got.substr(bye);
        EXPECT_TRUE(call.line_closed);  // hung up

        EXPECT_EQ(sys.caller_log(), log_line("      Minutes Used: 6") +
                                        log_line("12-22-26 (12:05)  JOHN DOE Off Automatically") +
                                        log_line(separator));

        // USERS: the caller's record has today's date, the logon time and
        // the minutes of today; nothing else in the file changes.
        std::string after = read_file(sys.file("USERS"));
        ASSERT_EQ(after.size(), users.size());
        std::string rec = after.substr(400, 400);
        EXPECT_EQ(rec.substr(87, 6), "261222");
        EXPECT_EQ(rec.substr(93, 5), "12:00");
        EXPECT_EQ(le16_at(rec, 183), 6);
        std::string expected = users;
        expected.replace(400 + 87, 11, "26122212:00");
        expected[400 + 183] = 6;
        expected[400 + 184] = 0;
        EXPECT_EQ(after, expected);

        expect_caller_block_blanked(exchange, sys.exchange());
        EXPECT_FALSE(file_exists(sys.file("ENDPCB")));
    }
}

// Today's minutes start again on a new day and add up on the same day, less
// the time the sysop credited.
TEST(logoff_call, minutes_of_today_follow_the_last_date_on) {
    struct row {
        const char* last_date_on;
        std::uint16_t used_before;
        std::uint16_t credit;
        std::uint16_t used_after;
    };
    const row rows[] = {
        {"261221", 40, 0, 6},   // another day: starts from 0
        {"261222", 40, 0, 46},  // the same day: adds up
        {"261222", 40, 2, 44},  // credited minutes do not count
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.last_date_on) + " +" + std::to_string(r.used_before) + " -" +
                     std::to_string(r.credit));
        remote_system sys("--logon 12:00");
        sys.door_config("BIOS", "NEWS", "G");
        std::string users = read_file(sys.file("USERS"));
        users.replace(400 + 87, 6, r.last_date_on);
        users[400 + 183] = static_cast<char>(r.used_before & 0xFF);
        users[400 + 184] = static_cast<char>(r.used_before >> 8);
        testing_support::write_file(sys.file("USERS"), users);
        sys.exchange_bytes(78, std::string{static_cast<char>(r.credit), 0});

        remote_call call(sys, five_past_brisk);
        EXPECT_EQ(call.exit_code(), 0) << read_file(sys.file("door.out"));
        std::string rec = sys.user_record(2);
        EXPECT_EQ(rec.substr(87, 6), "261222");
        EXPECT_EQ(le16_at(rec, 183), r.used_after);
        EXPECT_NE(sys.caller_log().find(log_line("      Minutes Used: 6")), std::string::npos) << sys.caller_log();
    }
}

// A networked node keeps its own caller log and names itself in the logoff
// line.
TEST(logoff_call, networked_node_logs_to_its_own_caller_log) {
    remote_system sys("--logon 12:00 --node 3");
    sys.door_config("HOST", "NEWS", "G");
    remote_call call(sys, five_past_brisk);
    EXPECT_EQ(call.exit_code(), 0) << read_file(sys.file("door.out"));
    std::string log = read_file(sys.file("CALLER3"));
    EXPECT_NE(log.find(log_line("12-22-26 (12:05) (3) JOHN DOE Off Automatically")), std::string::npos) << log;
    EXPECT_FALSE(file_exists(sys.file("CALLER")));
}

// A system that names its files on drive C:, the drive mapped to a host
// directory: the whole call and its logoff land in the system's files there.
TEST(logoff_call, system_on_a_dos_drive) {
    remote_system sys("--logon 12:00 --dos-drive C");
    sys.door_config("BIOS", "C:\\PCB\\NEWS", "G");
    sys.exchange_bytes(8, "X");  // the sysop asked to end the host after this caller
    const std::string exchange = sys.exchange();

    remote_call call(sys, five_past_brisk, {{"DOOR_DRIVE_C", sys.dir.path}}, "C:\\PCB");
    EXPECT_EQ(call.exit_code(), 0) << read_file(sys.file("door.out"));
    EXPECT_NE(call.received.find("Welcome to Zandrel Demo BBS"), std::string::npos) << call.received;
    EXPECT_NE(call.received.find("Call Back in 24 hours to check your access..."), std::string::npos);
    EXPECT_NE(call.received.find("Thank you for calling Zandrel Demo BBS, JOHN!"), std::string::npos);
    EXPECT_EQ(sys.caller_log(), log_line("      Minutes Used: 6") +
                                    log_line("12-22-26 (12:05)  JOHN DOE Off Automatically") + log_line(separator));
    std::string rec = sys.user_record(2);
    EXPECT_EQ(rec.substr(87, 11), "26122212:00");
    EXPECT_EQ(le16_at(rec, 183), 6);
    expect_caller_block_blanked(exchange, sys.exchange());
    EXPECT_TRUE(file_exists(sys.file("ENDPCB")));
    EXPECT_EQ(read_file(sys.file("$door.err")), "");
}

// Options "MG": a comment to the sysop typed by a remote caller, stored in
// the main board's message base, then the call-back logoff.
TEST(logoff_call, comment_then_call_back) {
    remote_system sys("--logon 12:00");
    sys.door_config("INTERNAL", "NEWS", "MG");
    const std::string base = read_file(sys.file("MSG0"));
    const std::string index = read_file(sys.file("MSG0.NDX"));

    remote_call call(sys, five_past_brisk);
    ASSERT_TRUE(call.wait_for("Subject")) << call.received;
    call.types("Hello there\r");
    ASSERT_TRUE(call.wait_for("Use Visual Editor")) << call.received;
    call.types("\r");
    ASSERT_TRUE(call.wait_for("36m1: ")) << call.received;
    call.types("First line of text\r");
    ASSERT_TRUE(call.wait_for("36m2: ")) << call.received;
    call.types("\r");
    ASSERT_TRUE(call.wait_for("Message Entry Command?")) << call.received;
    call.types("S\r");
    EXPECT_EQ(call.exit_code(), 0) << read_file(sys.file("door.out"));

    std::size_t left = call.received.find("Comment Left: Main Board # 6\r\n");
    EXPECT_NE(left, std::string::npos) << call.received;
    EXPECT_NE(call.received.find("Call Back in 24 hours to check your access...", left), std::string::npos);
    EXPECT_EQ(sys.caller_log(), log_line("      Comment Left: Main Board # 6") + log_line("      Minutes Used: 6") +
                                    log_line("12-22-26 (12:05)  JOHN DOE Off Automatically") + log_line(separator));

    // The message: a header and one block of text after the old end of the
    // base, and its index entry.
    std::string after = read_file(sys.file("MSG0"));
    ASSERT_EQ(after.size(), base.size() + 256);
    std::string header = after.substr(base.size(), 128);
    EXPECT_EQ(header.substr(23, 25), "SYSOP                    ");
    EXPECT_EQ(header.substr(58, 25), "JOHN DOE                 ");
    EXPECT_EQ(header.substr(83, 25), "Hello there              ");
    EXPECT_NE(after.find("First line of text", base.size() + 128), std::string::npos);
    EXPECT_EQ(read_file(sys.file("MSG0.NDX")).size(), index.size() + 4);
}

// A system under a directory of 200 characters (DOS kept 50): every file
// the door builds from the system directory is found, the comment is
// stored, the caller logged off and PCBOARD.SYS blanked.
TEST(logoff_call, system_under_a_directory_of_200_characters) {
    remote_system sys("--logon 12:00 --messages 41", std::string(200, 'l'));
    ASSERT_GT(sys.root.size(), 200u);
    sys.door_config("BIOS", "NEWS", "MG");
    const std::string exchange = sys.exchange();
    remote_call call(sys, brisk);
    caller_leaves_comment(call);
    EXPECT_EQ(call.exit_code(), 0) << read_file(sys.file("door.out")) << read_file(sys.file("$door.err"));
    EXPECT_NE(call.received.find("Comment Left: Main Board # 42"), std::string::npos) << call.received;
    EXPECT_NE(sys.caller_log().find(" JOHN DOE Off Automatically"), std::string::npos) << sys.caller_log();
    expect_caller_block_blanked(exchange, sys.exchange());
    EXPECT_EQ(read_file(sys.file("$door.err")), "");
}

// A system directory longer than the system takes: a clear error that
// names the file, exit 99.
TEST(logoff_call, a_system_directory_longer_than_the_system_takes_is_named) {
    remote_system sys("--logon 12:00");
    sys.door_config("BIOS", "NEWS", "");
    std::string too_long = sys.root;
    while (too_long.size() <= PATH_MAX) too_long += "/" + std::string(200, 'x');
    remote_call call(sys, brisk, {}, too_long);
    EXPECT_EQ(call.exit_code(), 99);
    std::string err = read_file(sys.file("$door.err"));
    EXPECT_NE(err.find("] Can't open: /TMP/"), std::string::npos) << err;
    EXPECT_NE(err.find("(a name longer than the system allows)"), std::string::npos) << err;
}

}  // namespace
