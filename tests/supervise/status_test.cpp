// The sysop's keys and the status bar on the local screen.
#include <gtest/gtest.h>

#include <cstring>

#include "host/call.h"
#include "host/conference.h"
#include "host/exchange.h"
#include "host/registration.h"
#include "io/console.h"
#include "platform/le.h"
#include "platform/console/screen.h"
#include "platform/sstr.h"
#include "supervise/status.h"
#include "supervise/sysop_keys.h"
#include "tests/common/testing.h"

using namespace testing_support;

namespace {

// The fixture resets the door, fills in one caller's call, user and exchange data, and then runs
// status_line_init(), so the bar is drawn from known values. The tests change that shared state,
// drive the bar with draw_status_line() or with scan codes given to handle_sysop_key(), and read
// the screen rows back. The data has to be set before status_line_init(): the page zero test reads
// the row without drawing again.
class StatusTest : public ::testing::Test {
protected:
    temp_dir dir;
    void SetUp() override {
        reset_door({"door.cfg", dir.path});
        call.program_name = "ZandrelMesg";
        call.connect_speed_text = "2400";
        users.full_name = "JOHN DOE";
        users.rec.city.set("SPRINGFIELD");
        exchange.rec.logon_time_text.set("10:00");
        exchange.rec.sysop_next = ' ';
        status_line_init();
    }
    // The bar takes two rows directly below the caller's part of the screen: top() is the first,
    // top() + 1 the second.
    int top() { return console.caller_rows + 1; }
    std::string row(int r) { return screen_text(r); }
};

TEST_F(StatusTest, PageZeroShowsTheCall) {
    EXPECT_EQ(row(top()).substr(0, 30), " (2400) JOHN DOE - SPRINGFIELD");
    // The program name ends at column 66, then the logon time.
    EXPECT_EQ(row(top()).substr(55, 17), "ZandrelMesg 10:00");
    EXPECT_EQ(platform::screen_cell(1, top()).attr, 0x70);
}

TEST_F(StatusTest, SecurityZeroShowsOnlyTheFlags) {
    // The flags are kept as text, "-1" for on and " 0" for off. With the printer off, only B and A
    // stand between the brackets.
    exchange.rec.printer_on.set(" 0");
    exchange.rec.page_bell_on.set("-1");
    exchange.rec.caller_alarm_on.set("-1");
    users.current_security = 0;
    draw_status_line(0);
    EXPECT_EQ(row(top() + 1).substr(0, 6), "  (BA)");
    users.current_security = 20;
    users.rec.times_on.set(7);
    // The date is stored year first, so "261221" comes out as 12-21-26.
    users.rec.last_date_on.set("261221");
    draw_status_line(0);
    EXPECT_EQ(row(top() + 1).substr(0, 22), " (12-21-26)  #On=7  Se");
}

TEST_F(StatusTest, F9TwiceBlanksAndRestoresTheDisplay) {
    platform::screen_goto(1, 1);
    console_write("caller text");
    handle_sysop_key(0x43);
    EXPECT_EQ(exchange.rec.display_on.view(), " 0");
    EXPECT_EQ(row(1), "");
    EXPECT_EQ(row(top()), "");
    handle_sysop_key(0x43);
    EXPECT_EQ(exchange.rec.display_on.view(), "-1");
    EXPECT_EQ(status.page_shown, 0);
    EXPECT_NE(row(top()).find("JOHN DOE"), std::string::npos);
}

TEST_F(StatusTest, ExitAndNextFlagsToggle) {
    handle_sysop_key(0x2D);  // Alt-X
    EXPECT_EQ(exchange.rec.sysop_next, 'X');
    handle_sysop_key(0x31);  // Alt-N
    // Both flags share one byte, so Alt-N replaces the X instead of joining it, and the same key
    // pressed again puts the blank back.
    EXPECT_EQ(exchange.rec.sysop_next, 'N');
    handle_sysop_key(0x31);
    EXPECT_EQ(exchange.rec.sysop_next, ' ');
}

TEST_F(StatusTest, DownArrowTakesOneOrFiveMinutes) {
    // The step changes between 4 and 5 minutes left: 4 loses one minute, 5 loses five and ends at
    // a credit of -5.
    struct { int left; int taken; } cases[] = {{3, 1}, {4, 1}, {5, 5}, {10, 5}};
    for (const auto& c : cases) {
        exchange.rec.time_credit.set(0);
        exchange.rec.minutes_left.set(static_cast<std::uint16_t>(c.left));
        handle_sysop_key(0x50);
        EXPECT_EQ(exchange.rec.time_credit.get_signed(), -c.taken) << c.left;
    }
    exchange.rec.time_credit.set(0);
    handle_sysop_key(0x48);
    EXPECT_EQ(exchange.rec.time_credit.get_signed(), 5);
}

TEST_F(StatusTest, UnassignedKeysChangeNothingButRedrawPageZero) {
    handle_sysop_key(0x47);  // Home: the help page
    EXPECT_EQ(status.page_shown, 1);
    EXPECT_EQ(row(top()).substr(0, 14), "  Alt-  N=Next");
    // Copied after Home, so the comparison sees only what the three keys below do.
    exchange_record before = exchange.rec;
    for (std::uint8_t key : {0x3B, 0x40, 0x70}) {  // F1, F6, an unknown key
        handle_sysop_key(key);
        EXPECT_EQ(status.page_shown, 0);
        EXPECT_EQ(std::memcmp(&before, &exchange.rec, sizeof before), 0);
    }
}

TEST_F(StatusTest, ConferenceMapPagesThroughSeventyAtATime) {
    conference.highest_conference = 150;
    // The table reaches conference 129: 145 has no entry to show.
    for (int n : {0, 3, 71, 125, 145}) conference_entry_flags(registration.table, n) |= 0x80;
    // Each press adds 70; after 140 the next step, 210, is past conference 150, so the map wraps
    // to 0.
    struct { int offset; const char* start; } pages[] = {{0, "M"}, {70, "7"}, {140, "4"}, {0, "M"}};
    for (const auto& p : pages) {
        handle_sysop_key(0x49);
        EXPECT_EQ(status.conference_map_offset, p.offset);
        std::string ruler(platform::screen_row_text(top()));
        EXPECT_EQ(ruler.substr(7, 1), p.start) << p.offset;
        if (p.offset == 70) {
            std::string areas(platform::screen_row_text(top() + 1));
            // A conference stands at index 8 plus its distance from the page offset and shows its
            // last digit: 71 is at 9, 125 at 63.
            EXPECT_EQ(areas.substr(8, 3), " 1 ");       // conference 71
            EXPECT_EQ(areas.substr(8 + 55, 1), "5");    // conference 125
        }
    }
    // The last page shows 140 to 150 and a blank ruler after that.
    handle_sysop_key(0x49);
    // The loop ended on offset 0, so two presses lead through 70 to 140.
    handle_sysop_key(0x49);
    std::string ruler(platform::screen_row_text(top()));
    // The hundreds digit of 150 stands where 149 would have its dot.
    EXPECT_EQ(ruler.substr(7, 11), "4........15");
    EXPECT_EQ(ruler.substr(18, 10), std::string(10, ' '));
    std::string areas(platform::screen_row_text(top() + 1));
    EXPECT_EQ(areas.substr(8 + 5, 1), " ");  // conference 145
}

TEST_F(StatusTest, PasswordIsMaskedOnThePhonePage) {
    users.rec.password.set("SWORDFISH");
    users.rec.data_phone.set("555-1234");
    handle_sysop_key(0x51);  // PgDn
    EXPECT_EQ(row(top()).find("SWORDFISH"), std::string::npos);
    EXPECT_NE(row(top()).find("555-1234"), std::string::npos);
    // The label must still be there, so a page without any password field would not pass.
    EXPECT_NE(row(top()).find("P/W: "), std::string::npos);
}

}  // namespace
