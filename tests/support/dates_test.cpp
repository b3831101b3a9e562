// Dates, times and waits on the virtual clock; file_is_new on real files;
// the environment switches.
#include <gtest/gtest.h>

#include <sys/time.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "host/users.h"
#include "platform/sstr.h"
#include "support/dates.h"
#include "support/text.h"
#include "tests/common/testing.h"

namespace {

// Gives a file a local modification time, as a DOS directory entry shows it.
void set_file_time(const std::string& path, int year, int month, int day, int hour, int minute) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    // A tm_isdst of -1 leaves it to mktime whether daylight saving applies on that date, so the
    // hour given stays the local hour in summer and winter alike.
    tm.tm_isdst = -1;
    std::time_t t = std::mktime(&tm);
    struct timeval times[2] = {{t, 0}, {t, 0}};
    // ASSERT_EQ returns from this helper alone, which is why the helper must be void; the calling
    // loop goes on after a failure.
    ASSERT_EQ(utimes(path.c_str(), times), 0);
}

// Puts the real clock back after each test, so a pinned time doesn't leak into the next one. The
// two aliases below give this one fixture two suite names.
struct virtual_clock_test : ::testing::Test {
    void TearDown() override { platform::use_real_clock(); }
};

}  // namespace

using DatesAndTimes = virtual_clock_test;
using FileIsNew = virtual_clock_test;

TEST_F(DatesAndTimes, Texts) {
    struct { platform::date_time at; const char* mmddyy; const char* yymmdd; const char* hhmm; } cases[] = {
        {{2000, 1, 1, 0, 0, 0, 0}, "01-01-00", "000101", "00:00"},
        {{1991, 4, 1, 9, 5, 0, 0}, "04-01-91", "910401", "09:05"},
        {{2026, 12, 22, 23, 59, 59, 99}, "12-22-26", "261222", "23:59"},
        {{1999, 12, 31, 13, 7, 0, 0}, "12-31-99", "991231", "13:07"},
    };
    for (const auto& c : cases) {
        platform::use_virtual_clock(c.at);
        EXPECT_EQ(date_mmddyy().str(), c.mmddyy);
        EXPECT_EQ(date_yymmdd().str(), c.yymmdd);
        EXPECT_EQ(time_hhmm().str(), c.hhmm);
    }
    // The pairs are moved by position: 91, 04, 01 become 04, 01, 91. With "9104" the day pair is
    // empty, so its two dashes meet.
    EXPECT_EQ(yymmdd_to_mmddyy("910401").str(), "04-01-91");
    EXPECT_EQ(yymmdd_to_mmddyy("9104").str(), "04--91");  // a short field leaves gaps, not garbage
}

TEST_F(DatesAndTimes, CountsSinceMidnight) {
    // The last field is hundredths of a second, so 25 adds 250 ms. 13:45:30.25 is 49,530 seconds,
    // 49,530,250 ms or 825 whole minutes after midnight.
    platform::use_virtual_clock({2026, 12, 22, 13, 45, 30, 25});
    EXPECT_EQ(seconds_since_midnight(), 13 * 3600 + 45 * 60 + 30);
    EXPECT_EQ(ms_since_midnight(), 13 * 3600000 + 45 * 60000 + 30 * 1000 + 250);
    EXPECT_EQ(minutes_since_midnight(), 13 * 60 + 45);
}

TEST_F(DatesAndTimes, DelayWaitsOnTheClock) {
    platform::use_virtual_clock({2026, 12, 22, 10, 0, 0, 0});
    delay_ms(1000);
    std::uint64_t waited = platform::virtual_elapsed_ms();
    // The wait must run past the time asked for, by at most 20 ms.
    EXPECT_GT(waited, 1000u);
    EXPECT_LE(waited, 1020u);
    // Midnight ends the wait instead of lasting a day.
    platform::use_virtual_clock({2026, 12, 22, 23, 59, 59, 90});
    // The clock starts 100 ms before midnight, and setting it restarts the elapsed count. A
    // reading below 1000 ms since midnight proves that the day has turned.
    delay_ms(60000);
    EXPECT_LE(platform::virtual_elapsed_ms(), 200u);
    EXPECT_LT(ms_since_midnight(), 1000);
}

TEST_F(FileIsNew, ComparesWithTheCallersLastVisit) {
    testing_support::temp_dir dir;
    std::string path = dir.file("NEWS.TXT");
    testing_support::write_file(path, "news\r\n");
    // The last visit is 22 December 2026 at 10:30; the rows step around it by a minute, by part of
    // a day and by a day.
    users.rec.last_date_on.set("261222");
    users.rec.last_time_on.set("10:30");
    struct { int y, mo, d, h, mi; bool is_new; const char* date; const char* time; } cases[] = {
        {2026, 12, 23, 0, 0, true, "261223", "00:00"},
        {2026, 12, 22, 10, 30, true, "261222", "10:30"},   // the same minute counts as new
        {2026, 12, 22, 10, 29, false, "261222", "10:29"},
        {2026, 12, 21, 23, 59, false, "261221", "23:59"},
        {2026, 12, 22, 11, 0, true, "261222", "11:00"},
    };
    for (const auto& c : cases) {
        set_file_time(path, c.y, c.mo, c.d, c.h, c.mi);
        EXPECT_EQ(file_is_new(path.c_str()), c.is_new) << c.date << " " << c.time;
        // The file's date and time are left in users whether the answer is new or old.
        EXPECT_EQ(users.file_date.str(), c.date);
        EXPECT_EQ(users.file_time.str(), c.time);
    }
    EXPECT_FALSE(file_is_new(dir.file("MISSING.TXT").c_str()));
    EXPECT_FALSE(file_is_new(dir.path.c_str()));  // a directory is not a file
}

TEST(EnvSwitches, OnInAnyCase) {
    // Case is ignored but the whole value must match: "ONE" merely starts with ON, and the blank
    // in " ON" is not trimmed.
    struct { const char* value; bool on; } cases[] = {{"ON", true}, {"on", true}, {"On", true},
                                                      {"ONE", false}, {"", false}, {" ON", false}};
    for (const auto& c : cases) {
        setenv("ZANDREL_TEST_SWITCH", c.value, 1);
        EXPECT_EQ(env_is_on("ZANDREL_TEST_SWITCH"), c.on) << c.value;
    }
    // An unset variable counts as off, just like an empty one.
    unsetenv("ZANDREL_TEST_SWITCH");
    EXPECT_FALSE(env_is_on("ZANDREL_TEST_SWITCH"));
}
