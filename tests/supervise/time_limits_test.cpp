// Time used and left, the scheduled event's cut-back, the end of a call
// whose time is up, the sysop's time credit and the disconnect warning.
#include <gtest/gtest.h>

#include <string>

#include "host/hostcfg.h"
#include "io/output.h"
#include "io/prompts.h"
#include "platform/le.h"
#include "platform/sstr.h"
#include "supervise/sysop_keys.h"
#include "supervise/timelimits.h"
#include "tests/io/call_fixture.h"

using call_fixture::caller;
using call_fixture::door_call;

namespace {

// The date is fixed and seconds are zero, so tests differ only in clock minutes and can state
// times such as 10:30 as minute 630 of the day.
platform::date_time at(int hour, int minute) { return {2026, 12, 22, hour, minute, 0, 0}; }

// Sets the start of the call as a minute of the day, 0 to 1439, and its allowance in minutes. Both
// go into the shared exchange record, so call it after building the door_call whose time is being
// tested.
void logon(int minute, int allowed) {
    exchange.rec.logon_minute.set(static_cast<std::uint16_t>(minute));
    exchange.rec.time_allowed.set(static_cast<std::uint16_t>(allowed));
}

// The lead is in minutes and is taken off the time until the event: an event at 11:00 with a lead
// of 10 counts at 10:30 as 20 minutes away.
void schedule_event(const char* time, int lead) {
    hostcfg.event_scheduled = true;
    hostcfg.event_time = time;
    hostcfg.event_lead_minutes = static_cast<std::int16_t>(lead);
}

// The search resumes one character after each match, so overlapping matches count too. Tests use
// it to tell a message sent once from one that was repeated.
std::size_t count_of(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

}  // namespace

// Logon at 23:50 is minute 1430 and the clock shows minute 10. The difference of -1420 is wrapped
// by adding 1440, which gives 20 minutes used.
TEST(TimeLimits, MinutesUsedAndLeftAcrossMidnight) {
    door_call door(caller::local, at(0, 10));
    logon(23 * 60 + 50, 60);
    // Adjustments are signed values kept in 16-bit fields: -3 goes in as 65533 and must be read
    // back as signed, or the caller would gain time.
    exchange.rec.time_adjust.set(static_cast<std::uint16_t>(-3));
    exchange.rec.time_credit.set(5);
    exchange.rec.prior_time_adjust.set(static_cast<std::uint16_t>(-2));
    EXPECT_EQ(minutes_used(), 20);
    EXPECT_EQ(time_left(), 60 - 20 - 3 + 5 - 2);
    // This checks a side effect of the time_left() call just above, which also stores its result
    // (60 - 20 - 3 + 5 - 2 = 40) in the record.
    EXPECT_EQ(exchange.rec.minutes_left.get_signed(), 40);
}

TEST(TimeLimits, MinutesUntilTheEvent) {
    struct row {
        const char* name;
        platform::date_time now;
        int logon_minute;
        const char* event_time;
        int lead;
        int expected;
    };
    for (const row& r : {
             // An event time earlier than the logon minute belongs to the next day. Here 00:30 is
             // minute 30, plus 1440 is 1470; less the current minute 1420 and the lead of 5 leaves
             // 45. The comparison is with the logon and not with the clock: in the "no minutes"
             // row the event at 600 equals the logon minute, so it stays today and the result is
             // negative.
             row{"after midnight", at(23, 40), 23 * 60, "00:30", 5, 45},
             row{"past today is tomorrow", at(10, 0), 10 * 60, "02:00", 0, 1560 - 600},
             row{"later today", at(10, 30), 10 * 60, "11:00", 10, 20},
             row{"not a number", at(10, 30), 600, "xx:30", 0, 30 + 1440 - 630},
             // A damaged line too short for its minutes: 10:00, without a fault.
             row{"no minutes", at(10, 30), 600, "10", 0, -30},
             row{"empty", at(10, 30), 600, "", 0, 1440 - 630},
         }) {
        SCOPED_TRACE(r.name);
        door_call door(caller::local, r.now);
        logon(r.logon_minute, 60);
        schedule_event(r.event_time, r.lead);
        EXPECT_EQ(minutes_until_event(), r.expected);
    }
    // With no event scheduled the answer is the large value 9999, and neither kind of check may
    // report an event, whatever time is left in the settings.
    door_call door;
    hostcfg.event_scheduled = false;
    EXPECT_EQ(minutes_until_event(), 9999);
    EXPECT_FALSE(check_event(EVENT_LIMIT));
    EXPECT_FALSE(check_event(EVENT_DUE));
}

TEST(TimeLimits, TheEventCutsTheTimeBackAndSaysSoOnce) {
    door_call door(caller::remote, at(10, 30));
    logon(10 * 60 + 30, 60);
    schedule_event("10:50", 0);

    // At 10:30 the event is 20 minutes away, so the 60 minutes allowed are cut to 20. The second
    // check below still reports the event but must not send the message again.
    EXPECT_TRUE(check_event(EVENT_LIMIT));
    EXPECT_EQ(time_left(), 20);
    EXPECT_TRUE(check_event(EVENT_LIMIT));
    // Time given by the sysop cannot run past the event either.
    credit_time(300);
    EXPECT_EQ(time_left(), 20);

    const std::string got = door.caller_receives();
    EXPECT_EQ(count_of(got, "Time limit reduced from (60) because an event is scheduled in 20 minutes."), 1u)
        << got;
}

TEST(TimeLimits, AnEventThatNeverCutsOrComesLaterLeavesTheTime) {
    {
        door_call door(caller::local, at(10, 0));
        logon(600, 60);
        // 02:00 lies before the 10:00 logon and so means tomorrow, 960 minutes away. That is
        // beyond the 60 minutes left, and nothing is cut.
        schedule_event("02:00", 0);
        EXPECT_FALSE(check_event(EVENT_LIMIT));
        EXPECT_EQ(time_left(), 60);
    }
    {
        door_call door(caller::local, at(10, 30));
        logon(630, 60);
        schedule_event("10:50", 0);
        hostcfg.event_never_cuts = true;
        // The return value says that the event falls within the caller's time, not that time was
        // taken: it is true here while the 60 minutes stay.
        EXPECT_TRUE(check_event(EVENT_LIMIT));
        EXPECT_EQ(time_left(), 60);
    }
}

TEST(TimeLimits, TheEventIsDueAtItsOwnClockTimeNotAtTheLeadTime) {
    door_call door(caller::local, at(10, 44));
    logon(600, 600);
    schedule_event("10:50", 5);
    // Keeps the time limit out of this test; an event that never cuts a call's time still falls
    // due.
    hostcfg.event_never_cuts = true;
    EXPECT_FALSE(check_event(EVENT_DUE));
    platform::advance_ms(60 * 1000);  // 10:45, the lead time
    EXPECT_FALSE(check_event(EVENT_DUE));
    platform::advance_ms(5 * 60 * 1000);  // 10:50
    EXPECT_TRUE(check_event(EVENT_DUE));
}

TEST(TimeLimits, TheTimeLimitEndsOnlyTimedCalls) {
    struct row {
        char run_mode;
        bool chatting;
        bool ends;
    };
    for (const row& r : {row{'-', false, true}, row{'N', false, true}, row{'K', false, false},
                         row{'G', false, false}, row{'-', true, false}}) {
        SCOPED_TRACE(std::string(1, r.run_mode) + (r.chatting ? " chat" : ""));
        door_call door;
        call.run_mode = r.run_mode;
        call.chat_active = r.chatting;
        // Logging on 61 minutes ago with 60 allowed leaves -1. The fixture's clock must stand at
        // 01:01 or later, or the logon minute would go negative and wrap in its unsigned field.
        logon(minutes_since_midnight() - 61, 60);  // one minute over
        check_time_limit_exceeded();
        EXPECT_EQ(call.logoff_pending, r.ends);
        EXPECT_EQ(door.caller_log().find("      Time Limit Exceeded!") != std::string::npos, r.ends);
    }
}

TEST(TimeLimits, CreditIsInWholeMinutesTowardZero) {
    struct row {
        std::int32_t seconds;
        int minutes;
    };
    // Rounding down would turn -119 seconds into -2 minutes; dividing toward zero gives -1, and 59
    // seconds give nothing.
    for (const row& r : {row{300, 5}, row{-300, -5}, row{-60, -1}, row{59, 0}, row{-119, -1}}) {
        SCOPED_TRACE(r.seconds);
        door_call door;
        credit_time(r.seconds);
        EXPECT_EQ(exchange.rec.time_credit.get_signed(), r.minutes);
        EXPECT_EQ(time_left(), 60 + r.minutes);
    }
}

// Moving the allowance while the logon minute stays at the present sets the minutes left directly.
// Each caller_receives() returns only what arrived since the last one, so an empty string means
// that the latest call sent nothing.
TEST(TimeLimits, TheDisconnectWarningComesOncePerMinuteFromFour) {
    door_call door(caller::remote);
    logon(minutes_since_midnight(), 5);
    warn_before_disconnect();
    EXPECT_EQ(door.caller_receives(), "");  // five minutes left: no warning

    logon(minutes_since_midnight(), 4);
    warn_before_disconnect();
    std::string got = door.caller_receives();
    EXPECT_NE(got.find("Warning: Automatic disconnect in (4) minutes! \r\n\a"), std::string::npos) << got;
    EXPECT_EQ(output.line_count, 2000);  // the waiting line is redrawn

    warn_before_disconnect();
    EXPECT_EQ(door.caller_receives(), "");

    logon(minutes_since_midnight(), 1);
    warn_before_disconnect();
    got = door.caller_receives();
    EXPECT_NE(got.find("(1) minute! \r\n"), std::string::npos) << got;

    logon(minutes_since_midnight(), 0);
    call.run_mode = 'N';
    warn_before_disconnect();
    EXPECT_EQ(door.caller_receives(), "");
}

TEST(TimeLimits, TimeStatusTexts) {
    door_call door(caller::remote, at(10, 30));
    logon(10 * 60 + 10, 60);
    // Brings the stored minutes left up to date before the status is shown: 10:10 to 10:30 is 20
    // used, 40 left.
    time_left();
    show_time_status(true);
    EXPECT_EQ(door.caller_receives(), "(20 used, 40 left) ");
    show_time_status(false);
    EXPECT_EQ(door.caller_receives(), "(40 left) ");
}

TEST(TimeLimits, TheSysopsArrowKeysGiveAndTakeTime) {
    struct row {
        std::uint8_t scan;
        int allowed;
        int left_after;
    };
    // Up gives five minutes; down takes five, or one when few are left.
    for (const row& r : {row{0x48, 10, 15}, row{0x50, 10, 5}, row{0x50, 5, 0}, row{0x50, 4, 3}, row{0x50, 3, 2}}) {
        SCOPED_TRACE(std::to_string(r.scan) + " with " + std::to_string(r.allowed));
        door_call door;
        logon(minutes_since_midnight(), r.allowed);
        time_left();
        handle_sysop_key(r.scan);
        EXPECT_EQ(time_left(), r.left_after);
    }
}
