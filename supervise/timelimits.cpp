// Time limits and the scheduled event: time used and left from the exchange
// record, the cut-back before the host's event, the end of a call whose time
// is up, the warning before it and the sysop's time credit.
//
// Clock times are minutes since midnight; a time before the logon minute is
// taken as tomorrow's (1440 added).
#include "supervise/timelimits.h"

#include "host/call.h"
#include "host/exchange.h"
#include "host/hostcfg.h"
#include "io/between_keys.h"
#include "io/caller_log.h"
#include "io/input.h"
#include "io/output.h"
#include "platform/clock.h"
#include "platform/le.h"
#include "platform/wait.h"
#include "support/dates.h"
#include "support/slots.h"

timelimits_state timelimits;

namespace {

constexpr int minutes_per_day = 1440;
constexpr int no_event = 9999;

// A two-character number of the event time ("HH" or "MM"); anything that is
// not a number counts as 0.
int two_digit_value(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    if (i == s.size()) return 0;
    int v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return 0;
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

int logon_minute() { return exchange.rec.logon_minute.get(); }

int minutes_from_logon_day(int minute) {
    return minute < logon_minute() ? minute + minutes_per_day : minute;
}

bool timed_run_mode() { return call.run_mode == '-' || call.run_mode == 'N'; }

// The time left changes when the minute of the clock does: a door waiting
// for a key in a timed call wakes then, so that a call whose time is up ends
// on time.
std::uint64_t next_minute(void*, std::uint64_t now) {
    if (!timed_run_mode() || call.chat_active || call.logoff_pending) return platform::no_deadline;
    const std::uint64_t into_minute = platform::ms_since_midnight() % 60000;
    return now + (60000 - into_minute);
}

int minute_source = -1;

}  // namespace

void timelimits_init() {
    timelimits = timelimits_state{};
    if (minute_source < 0) minute_source = platform::add_deadline_source({next_minute, nullptr});
    add_between_key_check(EACH_TURN, [](std::uint8_t) { check_time_limit_exceeded(); });
    add_between_key_check(BEFORE_KEY, [](std::uint8_t) { warn_before_disconnect(); });
}

int minutes_used() {
    int now = minutes_since_midnight();
    int used = now - logon_minute();
    if (now < logon_minute()) used += minutes_per_day;
    return used;
}

int time_left() {
    const exchange_record& r = exchange.rec;
    int left = r.time_allowed.get() - minutes_used() + r.time_adjust.get_signed() +
               r.time_credit.get_signed() + r.prior_time_adjust.get_signed();
    exchange.rec.minutes_left.set(static_cast<std::uint16_t>(left));
    return left;
}

int minutes_until_event() {
    if (!hostcfg.event_scheduled) return no_event;
    const std::string_view t = hostcfg.event_time.view();
    // HH:MM; a shorter time (a damaged line) has no minutes, not a fault.
    const std::string_view minutes = t.size() > 3 ? t.substr(3, 2) : std::string_view();
    const int event_minute = two_digit_value(t.substr(0, 2)) * 60 + two_digit_value(minutes);
    return minutes_from_logon_day(event_minute) -
           (minutes_from_logon_day(minutes_since_midnight()) + hostcfg.event_lead_minutes);
}

bool check_event(event_mode mode) {
    if (!hostcfg.event_scheduled) return false;
    if (!hostcfg.event_never_cuts) {
        const int until_event = minutes_until_event();
        const int left = time_left();
        if (left > until_event) {
            if (timelimits.event_announcement_due) {
                // An event already due is "in 0 minutes", not a wrapped-around word.
                slots.param_5w = static_cast<std::uint16_t>(until_event < 0 ? 0 : until_event);
                show_expanded_line(
                    "$WHITE$Time limit reduced from ($TIME$) because an event is scheduled in $5W$ minutes.");
                timelimits.event_announcement_due = false;
            }
            auto& adjust = exchange.rec.time_adjust;
            adjust.set(static_cast<std::uint16_t>(adjust.get_signed() + until_event -
                                                  exchange.rec.minutes_left.get_signed()));
        }
    }
    if (mode == EVENT_LIMIT) return time_left() >= minutes_until_event();
    return minutes_until_event() + hostcfg.event_lead_minutes < 1;
}

void check_time_limit_exceeded() {
    if (timelimits.checking_time_limit) return;
    timelimits.checking_time_limit = true;
    if (timed_run_mode() && !call.chat_active && time_left() <= 0 && !call.logoff_pending) {
        call.logoff_pending = true;
        new_line();
        log_note("Time Limit Exceeded!", true);
    }
    timelimits.checking_time_limit = false;
}

void credit_time(std::int32_t seconds) {
    if (timelimits.crediting_time) return;
    timelimits.crediting_time = true;
    const std::int32_t minutes = seconds / 60;
    auto& credit = exchange.rec.time_credit;
    credit.set(static_cast<std::uint16_t>(credit.get_signed() + minutes));
    // Added time must not run past the event.
    if (minutes > 0) check_event(EVENT_LIMIT);
    timelimits.crediting_time = false;
}

void warn_before_disconnect() {
    const int left = time_left();
    if (left == timelimits.last_warning_minutes || call.run_mode != '-') return;
    timelimits.last_warning_minutes = left;
    if (left > 4) return;
    clear_line(0);
    slots.param_5w = static_cast<std::uint16_t>(left < 0 ? 0 : left);
    show_expanded("$RED$Warning: Automatic disconnect in ($5W$) minute");
    show_line(left == 1 ? "! " : "s! ");
    beep();
    request_redisplay();
}
