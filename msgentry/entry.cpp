/*
 * Owns the single shared entry state and resets it between entries.
 */
#include "msgentry/entry.h"

#include <cstring>

entry_state entry;

void entry_init() {
    entry = entry_state{};
    std::memset(&entry.addressee, ' ', sizeof entry.addressee);
}
