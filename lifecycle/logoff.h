// The logoff processing: user record dates and minutes, the logoff screen,
// the caller-log lines and the scheduled event.
#pragma once

#include <string_view>

void logoff_processing();
// Copies a file (used when EVENT.SYS cannot be renamed); cleans up when the
// disk is full.
void copy_file(std::string_view source, std::string_view target);
