// The printer service: printer n is the file or device named by DOOR_LPTn,
// appended to. Without one the printer reports a time-out.
#pragma once

#include <cstdint>

namespace platform {

// Sends one byte to printer `number` (0-based). False means the printer
// reported a time-out (nothing was printed).
bool printer_put(int number, std::uint8_t byte);
void printer_reset();  // closes the printers (tests)

}  // namespace platform
