// Dates and times from the one clock, and the door's waits.
#include "support/dates.h"

#include "platform/clock.h"
#include "platform/wait.h"
#include "platform/sstr.h"
#include "support/numbers.h"

// Formats dates and times as fixed-width text, counts time since midnight, and waits by polling
// that count. Each conversion takes one clock reading, so its parts belong to the same moment even
// when a minute or day is just turning.
sstr yymmdd_of(int year, int month, int day) {
    sstr r = two_digits(year - 1900);
    r += two_digits(month);
    r += two_digits(day);
    return r;
}

sstr hhmm_of(int hour, int minute) {
    sstr r = two_digits(hour);
    r += ":";
    r += two_digits(minute);
    return r;
}

sstr date_mmddyy() {
    platform::date_time t = platform::now();
    sstr r = two_digits(t.month);
    r += "-";
    r += two_digits(t.day);
    r += "-";
    r += two_digits(t.year - 1900);
    return r;
}

sstr date_yymmdd() {
    platform::date_time t = platform::now();
    return yymmdd_of(t.year, t.month, t.day);
}

sstr time_hhmm() {
    platform::date_time t = platform::now();
    return hhmm_of(t.hour, t.minute);
}

sstr yymmdd_to_mmddyy(std::string_view s) {
    // Missing parts come out empty instead of reading past the end: "940317" gives "03-17-94",
    // while "9403" gives "03--94".
    auto piece = [&](std::size_t from) { return s.size() > from ? s.substr(from, 2) : std::string_view("", 0); };
    sstr r(piece(2));
    r += "-";
    r += piece(4);
    r += "-";
    r += piece(0);
    return r;
}

std::int32_t seconds_since_midnight() {
    platform::date_time t = platform::now();
    return t.hour * 3600 + t.minute * 60 + t.second;
}

std::int32_t ms_since_midnight() {
    platform::date_time t = platform::now();
    return t.hour * 3600000 + t.minute * 60000 + t.second * 1000 + t.hundredths * 10;
}

int minutes_since_midnight() {
    platform::date_time t = platform::now();
    return t.hour * 60 + t.minute;
}

void delay_ms(std::uint32_t n) {
    std::int64_t start = ms_since_midnight();
    std::int64_t until = start + n;
    for (;;) {
        std::int64_t now = ms_since_midnight();
        // Passing midnight ends the wait rather than waiting a whole day.
        if (now > until || now < start) return;
        // The clock of the day reads in hundredths: the wait is over at the
        // first hundredth past `until`.
        const std::int64_t over = (until / 10 + 1) * 10;
        const std::int64_t exact = platform::ms_since_midnight();
        platform::wait_for_ms(static_cast<std::uint64_t>(over > exact ? over - exact : 1));
    }
}
