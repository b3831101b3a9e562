// The normal end of the door.
#pragma once

// Logs the caller off when asked, writes the user record, the registration
// table and PCBOARD.SYS back, releases the line and ends with exit code 0.
[[noreturn]] void door_shutdown();
