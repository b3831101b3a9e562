// The door's one clock: the system's local time, or a virtual clock that
// moves only when the door waits.
#include "platform/clock.h"

#include <time.h>


namespace platform {

namespace {

// The virtual monotonic count starts here, so that no interval reads as 0
// from a start time of 0.
constexpr std::uint64_t virtual_monotonic_base = 3600000;

struct clock_state {
    bool is_virtual = false;
    std::int64_t start_epoch = 0;  // the virtual start as seconds, calendar arithmetic in UTC
    std::uint64_t start_ms = 0;    // hundredths of the start, in ms
    std::uint64_t elapsed = 0;
};
clock_state clk;

// timegm pairs with gmtime_r in virtual_now, so the host's time zone and daylight saving never
// shift a virtual date.
std::int64_t epoch_of(const date_time& d) {
    struct tm tm {};
    tm.tm_year = d.year - 1900;
    tm.tm_mon = d.month - 1;
    tm.tm_mday = d.day;
    tm.tm_hour = d.hour;
    tm.tm_min = d.minute;
    tm.tm_sec = d.second;
    return static_cast<std::int64_t>(timegm(&tm));
}

date_time virtual_now() {
    // The sum carries into seconds: a start at 23:59:59.50 gives start_ms 500, and after 700 ms
    // the 1200 here reads as 00:00:00.20 on the next day.
    std::uint64_t ms = clk.start_ms + clk.elapsed;
    time_t t = static_cast<time_t>(clk.start_epoch + static_cast<std::int64_t>(ms / 1000));
    struct tm tm {};
    gmtime_r(&t, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
            static_cast<int>(ms % 1000 / 10)};
}

// The calendar fields of a second of the system's clock. Working them out
// (localtime_r) costs more than reading the clock, and the door reads it for
// every line it sends (the time limit): they are worked out once a second.
const struct tm& local_fields(time_t second) {
    static time_t cached = static_cast<time_t>(-1);
    static struct tm fields {};
    if (second != cached) {
        localtime_r(&second, &fields);
        cached = second;
    }
    return fields;
}

}  // namespace

date_time now() {
    if (clk.is_virtual) return virtual_now();
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    const struct tm& tm = local_fields(ts.tv_sec);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
            static_cast<int>(ts.tv_nsec / 10000000)};
}

std::uint32_t ms_since_midnight() {
    if (clk.is_virtual) {
        date_time d = virtual_now();
        std::uint64_t ms = (clk.start_ms + clk.elapsed) % 1000;
        return static_cast<std::uint32_t>(((d.hour * 60 + d.minute) * 60 + d.second) * 1000 + ms);
    }
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    const struct tm& tm = local_fields(ts.tv_sec);
    return static_cast<std::uint32_t>(((tm.tm_hour * 60 + tm.tm_min) * 60 + tm.tm_sec) * 1000 +
                                      ts.tv_nsec / 1000000);
}

std::uint64_t monotonic_ms() {
    if (clk.is_virtual) return virtual_monotonic_base + clk.elapsed;
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000 + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000;
}

void use_virtual_clock(const date_time& start) {
    clk.is_virtual = true;
    clk.start_epoch = epoch_of(start);
    clk.start_ms = static_cast<std::uint64_t>(start.hundredths) * 10;
    // Also puts monotonic_ms() back to its base, so intervals begun earlier don't carry over.
    clk.elapsed = 0;
}

void use_real_clock() { clk.is_virtual = false; }

bool virtual_clock() { return clk.is_virtual; }

void advance_ms(std::uint64_t ms) {
    if (clk.is_virtual) clk.elapsed += ms;
}

std::uint64_t virtual_elapsed_ms() { return clk.is_virtual ? clk.elapsed : 0; }

}  // namespace platform
