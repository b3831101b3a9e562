// The between-key checks: while the door waits for the caller it gives the
// layers above io a turn, without knowing who they are. Each registers its
// checks for the moments it cares about when the modules start; tests of io
// register their own.
#pragma once

#include <cstdint>

enum key_wait_moment {
    EACH_TURN,     // every turn of a key wait, and before a page break (the time limit)
    SYSOP_KEY,     // the sysop pressed an extended key; the check gets its scan code
    STATUS_DUE,    // the status line may be stale: seconds 2, 30, 55 and 58 of each
                   // waiting minute, after a display, when the command changes
    LINE_START,    // a line of input begins (chat requests)
    BEFORE_KEY,    // before each key of a line of input (the disconnect warning)
    KEY_WAIT_MOMENTS
};

// A check; `key` is the scan code at SYSOP_KEY and 0 at every other moment.
using between_key_check = void (*)(std::uint8_t key);

// Adds a check for a moment; a check already there is not added twice.
void add_between_key_check(key_wait_moment moment, between_key_check check);
void remove_between_key_checks();
void run_between_key_checks(key_wait_moment moment, std::uint8_t key = 0);
