// The one clock of the door: date, time of day and every wait.
//
// The real clock reads the system's local time; tests switch to a virtual
// clock that stands still until the door waits, and then jumps forward by the
// time waited, so that no test sleeps. Every wait of the door goes through
// idle() (one bounded poll of at most 10 ms on the watched descriptors) or
// sleep_ms() (which is built on idle()).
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

// One bounded wait: blocks in poll() for at most 10 ms (real clock) on the
// watched descriptors, and runs the ready callbacks of those that became
// ready. On the virtual clock it polls without blocking and then advances the
// clock by 10 ms. This is the door's release of the processor.
void idle();

// Waits ms milliseconds through idle(); returns early never.
void sleep_ms(std::uint32_t ms);

// Descriptors that idle() watches: the caller's line and the sysop keyboard
// register here. events() is asked before every poll (0 = not now), ready()
// runs when poll reports the descriptor.
struct watch {
    int fd;
    short (*events)(void* ctx);
    void (*ready)(void* ctx, short revents);
    void* ctx;
};
int add_watch(const watch& w);   // returns a slot number
void remove_watch(int slot);

// Virtual clock for tests: after use_virtual_clock() the clock reads the given
// date and time and moves only through idle(), sleep_ms() and advance_ms().
void use_virtual_clock(const date_time& start);
void use_real_clock();
bool virtual_clock();
void advance_ms(std::uint64_t ms);
// How far the virtual clock has moved since use_virtual_clock (ms).
std::uint64_t virtual_elapsed_ms();

}  // namespace platform
