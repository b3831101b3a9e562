/*
 * Keeps a short list of callbacks for each wait moment and runs them in the order they were added,
 * handing each one the key.
 */
#include "io/between_keys.h"

#include <cstdlib>

namespace {

constexpr int checks_per_moment = 8;

struct moment_checks {
    between_key_check check[checks_per_moment] = {};
    int count = 0;
};

moment_checks table[KEY_WAIT_MOMENTS];

}  // namespace

void add_between_key_check(key_wait_moment moment, between_key_check check) {
    moment_checks& m = table[moment];
    for (int i = 0; i < m.count; ++i)
        if (m.check[i] == check) return;
    // The modules register a fixed handful; running out is a fault of the build.
    if (m.count == checks_per_moment) std::abort();
    m.check[m.count++] = check;
}

void remove_between_key_checks() {
    for (moment_checks& m : table) m = moment_checks{};
}

void run_between_key_checks(key_wait_moment moment, std::uint8_t key) {
    const moment_checks& m = table[moment];
    // The count is read afresh each turn, so a check added for this moment by a running check
    // still gets its turn.
    for (int i = 0; i < m.count; ++i) m.check[i](key);
}
