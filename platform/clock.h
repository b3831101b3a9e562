// The one clock of the door: date, time of day and every wait.
//
// The real clock reads the system's local time; tests switch to a virtual
// clock that stands still until the door waits, and then jumps forward by the
// time waited, so that no test sleeps. Every wait of the door goes through
// platform/wait.h.
#pragma once

#include <cstdint>

namespace platform {

struct date_time {
    int year;        // e.g. 2026
    int month;       // 1..12
    int day;         // 1..31
    int hour;        // 0..23
    int minute;      // 0..59
    int second;      // 0..59
    int hundredths;  // 0..99
};

date_time now();

// Milliseconds since midnight of the current day (0 .. 86 399 999).
std::uint32_t ms_since_midnight();

// A monotonic millisecond count for measuring intervals; never jumps back.
std::uint64_t monotonic_ms();

// Virtual clock for tests: after use_virtual_clock() the clock reads the given
// date and time and moves only through the waits (platform/wait.h) and
// advance_ms().
void use_virtual_clock(const date_time& start);
void use_real_clock();
bool virtual_clock();
void advance_ms(std::uint64_t ms);
// How far the virtual clock has moved since use_virtual_clock (ms).
std::uint64_t virtual_elapsed_ms();

}  // namespace platform
