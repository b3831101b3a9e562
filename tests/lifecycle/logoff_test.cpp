// The logoff processing: minutes across midnight, the date reset, the Q rule,
// the caller-log lines, the event batch and the end marker.
#include <gtest/gtest.h>
#include <unistd.h>

#include "host/call.h"
#include "host/exchange.h"
#include "host/hostcfg.h"
#include "host/users.h"
#include "io/caller_log.h"
#include "io/input.h"
#include "io/prompts.h"
#include "lifecycle/logoff.h"
#include "platform/sstr.h"
#include "tests/common/testing.h"

using namespace testing_support;

namespace {

// The tests set up a finished call, run logoff_processing, and check the user record, the exchange
// record, the caller log and the files it leaves. start puts the clock on 22 December 2026 at the
// given time and fills in a caller who logged on at 23:58. It resets the door, so a test makes its
// own changes to the shared records after it. log_lines then splits the caller log for checking
// line by line. The CallerLog tests at the end need no call and use log_caller and
// filter_input_char directly.
class LogoffTest : public ::testing::Test {
protected:
    temp_dir dir;
    void start(int hour, int minute) {
        reset_door({"door.cfg", dir.path}, {}, {2026, 12, 22, hour, minute, 0, 0});
        savestr(call.caller_log_name, dir.file("CALLER"));
        users.full_name = "JOHN DOE";
        exchange.rec.logon_time_text.set("23:58");
        // Minutes are counted from midnight, so 23:58 is 1438.
        exchange.rec.logon_minute.set(23 * 60 + 58);
        exchange.rec.time_credit.set(0);
        exchange.rec.sysop_next = ' ';
        // This is the clock's own date, so the 10 minutes already used still count unless a test
        // sets an earlier day.
        users.rec.last_date_on.set("261222");
        users.rec.minutes_used_today.set(10);
    }
    std::vector<std::string> log_lines() {
        std::string log = read_file(dir.file("CALLER"));
        std::vector<std::string> lines;
        std::size_t at = 0;
        while (at < log.size()) {
            std::size_t end = log.find("\r\n", at);
            // A last line without its CR LF is left out, so a test that counts lines sees finished
            // ones only.
            if (end == std::string::npos) break;
            lines.push_back(log.substr(at, end - at));
            at = end + 2;
        }
        return lines;
    }
};

TEST_F(LogoffTest, CallAcrossMidnightCountsSixMinutesAndFourToday) {
    start(0, 3);  // a call from 23:58 the day before

    call.run_mode = 'G';
    logoff_processing();
    // Both ends count. From minute 1438 to minute 3 of the next day is 5 minutes apart, so 6 are
    // used; minutes 0 to 3 are the 4 that belong to today.
    EXPECT_EQ(users.rec.minutes_used_today.get(), 10 + 4);
    auto lines = log_lines();
    ASSERT_EQ(lines.size(), 3u);
    // Six spaces and the 15 characters of the text make 21, and padding fills the line to 62.
    EXPECT_EQ(lines[0], "      Minutes Used: 6" + std::string(62 - 21, ' '));
    EXPECT_EQ(lines[1].substr(0, 40), "12-22-26 (00:03)  JOHN DOE Off Automatic");
    EXPECT_EQ(lines[2], std::string(62, '*'));
    for (const auto& l : lines) EXPECT_EQ(l.size(), 62u);
}

TEST_F(LogoffTest, NewDayStartsTheDailyMinutesAgainAndCreditIsTaken) {
    start(23, 59);
    users.rec.last_date_on.set("261221");
    exchange.rec.time_credit.set(1);
    logoff_processing();
    EXPECT_EQ(users.rec.last_date_on.view(), "261222");
    // The stored date is a day old, so the earlier 10 minutes are dropped. 23:58 to 23:59 counts
    // as 2, less the credit of 1.
    EXPECT_EQ(users.rec.minutes_used_today.get(), 2 - 1);
    EXPECT_EQ(users.rec.last_time_on.view(), "23:58");
    EXPECT_NE(log_lines()[1].find("Off Abnormally"), std::string::npos);
}

TEST_F(LogoffTest, NetworkedNodeNamesItselfInTheLogoffLine) {
    start(23, 59);
    hostcfg.networked = true;
    savestr(hostcfg.node_number, "3");
    logoff_processing();
    // The node number takes the place that is left empty, as two spaces, when the host is not
    // networked.
    EXPECT_EQ(log_lines()[1].substr(0, 31), "12-22-26 (23:59) (3) JOHN DOE O");
}

TEST_F(LogoffTest, QuickLogoffSkipsTheLogoffScreen) {
    start(23, 59);
    write_file(dir.file("LOGOFF"), "Goodbye screen\r\n");
    savestr(hostcfg.logoff_display_file, dir.file("LOGOFF"));
    for (bool quick : {false, true}) {
        prompts.pending_command = quick ? "Q" : "";
        // The flag is cleared so that the logoff runs in full on each pass.
        call.logoff_done = false;
        logoff_processing();
        EXPECT_EQ(screen_contains("Goodbye screen"), !quick);
        // Without a fresh door the goodbye text of the first pass could still be on the screen
        // when the quick pass looks for it. The reset also means the two file names must be set
        // again.
        reset_door({"door.cfg", dir.path}, {}, {2026, 12, 22, 23, 59, 0, 0});
        savestr(hostcfg.logoff_display_file, dir.file("LOGOFF"));
        savestr(call.caller_log_name, dir.file("CALLER"));
    }
}

TEST_F(LogoffTest, EndMarkerForXAndLine78SetsXWithoutMarker) {
    start(23, 59);
    exchange.rec.sysop_next = 'X';
    logoff_processing();
    EXPECT_TRUE(file_exists(dir.file("ENDPCB")));
    // The marker has to go before the second half, which expects none to be written.
    unlink(dir.file("ENDPCB").c_str());

    start(23, 59);
    hostcfg.end_host_after_caller = true;
    logoff_processing();
    // start set this field back to a space, so the X can only come from the logoff.
    EXPECT_EQ(exchange.rec.sysop_next, 'X');
    EXPECT_FALSE(file_exists(dir.file("ENDPCB")));
}

TEST_F(LogoffTest, DueEventMovesTheBatchFile) {
    start(2, 0);
    // The logon moves from 23:58 to 01:00, minute 60, so the call starts before the 02:00 event on
    // the same day and ends just as it is due.
    exchange.rec.logon_minute.set(60);
    exchange.rec.logon_time_text.set("01:00");
    hostcfg.event_scheduled = true;
    hostcfg.event_time = "02:00";
    hostcfg.event_lead_minutes = 5;
    write_file(dir.file("EVENT.SYS"), "echo event\r\n");
    logoff_processing();
    EXPECT_TRUE(call.event_ran);
    EXPECT_FALSE(file_exists(dir.file("EVENT.SYS")));
    EXPECT_EQ(read_file(dir.file("EVENT.BAT")), "echo event\r\n");
    auto lines = log_lines();
    ASSERT_GE(lines.size(), 5u);
    // The event line follows the three lines of an ordinary logoff, at indexes 0 to 2.
    EXPECT_EQ(lines[3].substr(0, 34), "      Scheduled Event ran at 02:00");
}

TEST(CallerLog, LinesAreCutOrPaddedTo62) {
    temp_dir dir;
    reset_door({"door.cfg", dir.path});
    savestr(call.caller_log_name, dir.file("CALLER"));
    log_caller(std::string(70, 'a'));
    log_caller("0123456789");
    EXPECT_EQ(read_file(dir.file("CALLER")),
              std::string(62, 'a') + "\r\n" + "0123456789" + std::string(52, ' ') + "\r\n");
}

TEST(CallerLog, FilterDropsWhatTheHostDoesNotAllow) {
    temp_dir dir;
    reset_door({"door.cfg", dir.path});
    // An output of 0 means the character is dropped. Many pairs sit on both sides of an edge, such
    // as 127 kept and 128 dropped, or 250 kept and 251 dropped, so a limit moved by one shows up.
    struct { int in, out; } cases[] = {
        {0, 0}, {7, 0}, {8, 8}, {9, 9}, {10, 0}, {13, 13}, {26, 0}, {27, 27}, {30, 0}, {31, 31},
        {127, 127}, {128, 0}, {168, 0}, {169, 169}, {223, 223}, {224, 0}, {246, 0}, {247, 247},
        {250, 250}, {251, 0}, {255, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(filter_input_char(static_cast<std::uint8_t>(c.in)), c.out) << c.in;
    hostcfg.no_input_filter = true;
    EXPECT_EQ(filter_input_char(1), 1);
}

}  // namespace
