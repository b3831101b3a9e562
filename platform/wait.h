// The door's one wait: every wait of the door (for a key, for the line to
// take output, a paused display, a busy file's retry, a chat, the attach
// console) blocks here, in one poll over the descriptors that registered a
// watch (the caller's line, the sysop terminal, the attach socket), until
// one of them is ready, a hang-up signal arrives, or the next deadline is
// reached. A waiting door wakes for nothing else.
//
// A deadline is a reading of monotonic_ms(). Each wait names its own (a key
// wait the next second it acts on, a retry its next attempt); deadline
// sources add theirs to every wait (the end of an unfinished escape
// sequence, the next minute of a timed call). On the virtual clock of the
// tests the wait polls without blocking and moves the clock on towards the
// deadline, by at most virtual_wait_step_ms per wait, so that a test's own
// thread still gets its turn between the door's waits.
#pragma once

#include <cstdint>

namespace platform {

constexpr std::uint64_t no_deadline = ~std::uint64_t{0};

// Waits until a watched descriptor is ready (its ready callback has run then),
// a hang-up signal came, or the monotonic clock reaches `deadline` or the
// earliest deadline of a source. A deadline that has passed polls once
// without blocking. May return early; callers look at what they wait for and
// wait again.
void wait_until(std::uint64_t deadline);
// The same with a deadline `ms` from now.
void wait_for_ms(std::uint64_t ms);
// Waits `ms` milliseconds in full (the watches run meanwhile).
void sleep_ms(std::uint32_t ms);

// Descriptors the wait polls: the caller's line, the sysop terminal and the
// attach socket register here. events() is asked before every poll (0 = not
// now; it may also do work that is due before the door blocks, such as
// writing buffered output), ready() runs when poll reports the descriptor.
struct watch {
    int fd;
    short (*events)(void* ctx);
    void (*ready)(void* ctx, short revents);
    void* ctx;
};
int add_watch(const watch& w);   // returns a slot number
void remove_watch(int slot);

// Deadlines of state that changes with time alone. next() is asked before
// every wait with the monotonic time now; it settles what is due by then
// (so that no deadline stays in the past) and returns its next deadline, or
// no_deadline.
struct deadline_source {
    std::uint64_t (*next)(void* ctx, std::uint64_t now);
    void* ctx;
};
int add_deadline_source(const deadline_source& s);  // returns a slot number
void remove_deadline_source(int slot);

// The longest a single wait moves the virtual clock on (10 ms unless a test
// sets another step; no_deadline jumps straight to the deadline).
constexpr std::uint64_t default_virtual_wait_step_ms = 10;
void set_virtual_wait_step(std::uint64_t ms);

// Counts for tests and benchmarks: waits made, and the deadline the last one
// blocked for (no_deadline when it had none).
std::uint64_t wait_count();
std::uint64_t last_wait_deadline();

}  // namespace platform
