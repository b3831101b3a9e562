// The fatal path: how every fatal condition ends the door.
#pragma once

#include <string_view>

// Two lines in $door.err, the heading on the local screen, the message to the
// caller and the caller log, the port and trace released, a 15-second chance
// for the sysop to read it, and exit code 99. Start-up installs it as the
// fatal report of the layers below.
[[noreturn]] void fatal_path(std::string_view message);
// Up to 15 seconds for a key at the sysop terminal; none without one.
void fifteen_second_pause();
