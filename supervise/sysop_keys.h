// The sysop's keys: F-keys, Alt letters and the cursor keys of the local
// keyboard act on the call while the door waits or shows output.
#pragma once

#include <cstdint>

// Hands the extended keys of the key wait to handle_sysop_key.
void sysop_keys_init();
// Acts on one extended key (its scan code), then redraws the status line,
// on the page that Home, PgUp or PgDn asks for.
void handle_sysop_key(std::uint8_t scan_code);
